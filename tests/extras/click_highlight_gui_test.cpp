/*
 * Checks the mouse pictures that replace the pointer while buttons are held. The tests cover the
 * drawn pictures, the hook that puts them into a frame, the stored copies that must equal the
 * drawn ones, and the patching of a routine slot. Frames are compared byte by byte with what
 * SystemDrawIcon makes of the expected picture at the same position. The hook test changes the
 * shared import slot and keeps buttons down across its steps, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <QPainter>
#include <QTest>
#include <QWidget>

#include "gui_support.h"
#include "platform/draw_icon.h"
#include "platform/import_slot.h"
#include "recording/click_highlight.h"
#include "recording/click_highlight_pictures.h"
#include "ui/click_highlight.h"

namespace {

using namespace quorvane::platform;

// A frame to draw the pointer into, filled with one grey.
struct Frame {
  // The target points into the vector's own buffer, 64 rows of 256 bytes, so a copied Frame would
  // still draw into the original's pixels.
  Frame() : pixels(64 * 64 * 4, 0x80) { target = {pixels.data(), 64, 64, 64 * 4}; }
  std::vector<uint8_t> pixels;
  ImageTarget target;
};

CursorImage PlainPointer() {
  CursorImage arrow;
  arrow.width = arrow.height = 8;
  arrow.argb.assign(64, 0xFF000000u);  // opaque black square
  return arrow;
}

// Makes the reference: the icon drawn by the system routine into a fresh grey frame, so that
// blending starts from the same background as in the hook's frame.
std::vector<uint8_t> DrawnBySystem(const CursorImage& icon, int x, int y) {
  Frame f;
  SystemDrawIcon(f.target, x, y, icon);
  return f.pixels;
}

TEST(ClickHighlight, PicturesAreMiceWithTheHeldButtonsColoured) {
  // The value is a bit mask: 1 is left, 2 is right and 3 is both.
  for (int buttons = 1; buttons <= 3; ++buttons) {
    const QImage picture = quorvane::ui::DrawMousePicture(buttons);
    EXPECT_EQ(picture.size(), QSize(32, 32));
    EXPECT_TRUE(picture.hasAlphaChannel());
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);  // transparent around the mouse
    int orange = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const QRgb p = picture.pixel(x, y);
        // Adds 1 for each fully opaque orange pixel; half-transparent edge pixels do not count.
        orange += qAlpha(p) == 255 && qRed(p) > 200 && qGreen(p) > 100 && qGreen(p) < 170 && qBlue(p) < 80;
      }
    }
    EXPECT_GT(orange, 15) << buttons;
  }
  const QString shot = extras_test::ScreenshotPath("click_pictures.png");
  if (!shot.isEmpty()) {
    QImage sheet(3 * 128, 128, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (int buttons = 1; buttons <= 3; ++buttons) {
      // Enlarges each 32 x 32 picture four times; the one for 2 fills x from 128 to 255.
      p.drawImage(QRect((buttons - 1) * 128, 0, 128, 128), quorvane::ui::DrawMousePicture(buttons));
    }
    p.end();
    sheet.save(shot);
  }
  EXPECT_NE(quorvane::ui::DrawMousePicture(1), quorvane::ui::DrawMousePicture(2));
  EXPECT_NE(quorvane::ui::DrawMousePicture(3), quorvane::ui::DrawMousePicture(1));
}

TEST(ClickHighlight, HeldButtonsSwapThePointerForTheMousePicture) {
  QWidget surface;  // the buttons are pressed over a window of ours
  surface.setGeometry(100, 100, 400, 300);
  surface.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&surface));
  extras_test::FakeInput input;
  input.MoveTo(300, 250);

  ASSERT_TRUE(quorvane::ui::InstallClickHighlightHook());
  EXPECT_EQ(*DrawIconImportSlot(), &quorvane::recording::DrawIconHook);
  ASSERT_TRUE(quorvane::ui::InstallClickHighlightHook());  // a second install changes nothing
  const CursorImage left = quorvane::ui::ToCursorImage(quorvane::ui::DrawMousePicture(1));
  const CursorImage right = quorvane::ui::ToCursorImage(quorvane::ui::DrawMousePicture(2));
  const CursorImage both = quorvane::ui::ToCursorImage(quorvane::ui::DrawMousePicture(3));
  const CursorImage arrow = PlainPointer();

  // What the hook tells change tracking: the buttons of its last drawing,
  // and whether a drawing now would look the same.
  const PointerLookProcs look = *PointerLookSlot();
  ASSERT_TRUE(look.now && look.drawn);
  struct Step {
    const char* name;
    int press;    // button to press first (0: none)
    int release;  // button to release after drawing (0: none)
    const CursorImage* expected;
  };
  // Buttons stay down from one step to the next: 1 goes down in the second step and up after the
  // third, 3 goes down in the third and up after the fourth, so the masks drawn are 0, 1, 3, 2, 0.
  const Step steps[] = {
      {"no button", 0, 0, &arrow},  {"left held", 1, 0, &left}, {"both held", 3, 1, &both},
      {"right held", 0, 3, &right}, {"released", 0, 0, &arrow},
  };
  for (const Step& s : steps) {
    if (s.press) input.Button(s.press, true);
    Frame frame;
    ASSERT_TRUE(CallDrawIcon(frame.target, 20, 10, arrow)) << s.name;
    EXPECT_EQ(frame.pixels, DrawnBySystem(*s.expected, 20, 10)) << s.name;
    EXPECT_EQ(look.now(), look.drawn()) << s.name;
    // Released only after the drawing, so the look last drawn is out of date: after "both held"
    // the frame shows mask 3 while only the right button is still down.
    if (s.release) {
      input.Button(s.release, false);
      EXPECT_NE(look.now(), look.drawn()) << s.name;
    }
  }
}

// The pictures kept in the program for builds without the toolkit (Windows)
// are the ones the windows draw. After a change of the drawing, run this test
// with QUORVANE_WRITE_CLICK_PICTURES=src/recording/click_highlight_pictures.inc
// to write them anew.
TEST(ClickHighlight, StoredPicturesAreTheDrawnOnes) {
  const quorvane::recording::ClickHighlightPictures drawn = quorvane::ui::DrawClickHighlightPictures();
  const quorvane::recording::ClickHighlightPictures stored =
      quorvane::recording::StoredClickHighlightPictures();
  const std::pair<const char*, const CursorImage*> pictures[] = {
      {"kLeftHeld", &drawn.left}, {"kRightHeld", &drawn.right}, {"kBothHeld", &drawn.both}};
  // Writing does not alter the pictures already built into the running program, so the comparison
  // below still uses the old ones until the next build.
  if (const char* out = std::getenv("QUORVANE_WRITE_CLICK_PICTURES")) {
    std::ofstream file(out);
    file << "// The click-highlighting pictures as ui/click_highlight.cpp draws them: 32 x 32,\n"
            "// premultiplied ARGB, rows from the top. Written by the test\n"
            "// ClickHighlight.StoredPicturesAreTheDrawnOnes, which checks that they agree.\n";
    for (const auto& [name, picture] : pictures) {
      file << "const uint32_t " << name << "[kSize * kSize] = {";
      for (size_t i = 0; i < picture->argb.size(); ++i) {
        char value[16];
        std::snprintf(value, sizeof value, "0x%08Xu", picture->argb[i]);
        file << (i % 8 == 0 ? "\n    " : " ") << value << (i + 1 < picture->argb.size() ? "," : "");
      }
      file << "};\n";
    }
  }
  const std::pair<const CursorImage*, const CursorImage*> pairs[] = {
      {&drawn.left, &stored.left}, {&drawn.right, &stored.right}, {&drawn.both, &stored.both}};
  for (const auto& [d, s] : pairs) {
    EXPECT_EQ(s->width, d->width);
    EXPECT_EQ(s->height, d->height);
    EXPECT_EQ(s->xhot, d->xhot);
    EXPECT_EQ(s->yhot, d->yhot);
    EXPECT_EQ(s->argb, d->argb);
  }
}

TEST(ImportSlot, PatchHandsBackTheOldRoutine) {
  DrawIconProc slot = &SystemDrawIcon;
  DrawIconProc old = nullptr;
  // A lambda without captures converts to a plain function pointer, which is what the slot holds.
  auto other = [](ImageTarget&, int, int, const CursorImage&) { return false; };
  EXPECT_TRUE(PatchImportSlot<DrawIconProc>(&slot, other, &old));
  EXPECT_EQ(old, &SystemDrawIcon);
  EXPECT_EQ(slot, static_cast<DrawIconProc>(other));
  // A missing slot is refused with false instead of being written through.
  EXPECT_FALSE(PatchImportSlot<DrawIconProc>(nullptr, other, &old));
}

}  // namespace
