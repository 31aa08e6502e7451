// Change tracking on the test desktop, one frame at a time on the test's own
// thread (the capture's thread waits for a first read that never comes):
// which frames a still screen, small and large changes and a moving pointer
// make, and that every new picture shows the screen as it is,
// pointer included, with nothing left over from an earlier picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture/capture_state.h"
#include "capture/screen_thread.h"
#include "capture_fixture.h"
#include "platform/draw_icon.h"
#include "platform/import_slot.h"
#include "platform/screen_source.h"
#include "test_screen.h"

namespace quorvane::capture::testing {
namespace {

// The capture area: 400x300 at (100, 50).
constexpr int kX = 100;
constexpr int kY = 50;
constexpr int kW = 400;
constexpr int kH = 300;

struct Box {
  int x, y, w, h;
  uint32_t rgb;
};

class ScreenChanges : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    screen_ = new TestScreen();
    screen_->ShowPattern();
    screen_->MovePointer(screen_->width() - 1, screen_->height() - 1);
  }
  static void TearDownTestSuite() {
    delete screen_;
    screen_ = nullptr;
  }

  void Open(const char* flags) {
    ASSERT_EQ(in_.Open("video=0", {{"video_size", "400x300"},
                                   {"capture_offset", "100,50"},
                                   {"capture_flags", flags},
                                   {"repeat_unchanged", "1"}}),
              0);
    // Pooled or not, the pictures must come out the same.
    if (GetParam()) TScreenThread::EnableFramePool(in_.ctx());
    ASSERT_TRUE(TScreenThread::StartTracking(in_.ctx()));
    tracker_.on = true;
  }

  // One frame as the capture thread makes it. False for a repeat; else the
  // new picture goes to `picture_`, through a lent segment when it has one.
  bool Frame() {
    bool repeat = false;
    long x_error = 0;
    EXPECT_TRUE(TScreenThread::GrabTracked(in_.ctx(), &tracker_, &repeat, &x_error)) << x_error;
    if (repeat) return false;
    platform::FrameImage& image = *in_.ctx()->state->frame_image;
    const auto size = static_cast<size_t>(in_.ctx()->bmp_size);
    if (platform::LentFrame* frame = image.TakeFrame()) {
      const uint8_t* bits = frame->bits();
      picture_.assign(bits, bits + size);
      frame->Return();
    } else {
      picture_.assign(image.bits(), image.bits() + size);
    }
    tracker_.Delivered();
    return true;
  }

  // Pixels of the last picture unlike the known picture with `boxes` drawn
  // over it in order, outside the rectangle `skip` (frame coordinates).
  int Mismatches(const std::vector<Box>& boxes, int sx = 0, int sy = 0, int sw = 0, int sh = 0) const {
    int bad = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if (x >= sx && x < sx + sw && y >= sy && y < sy + sh) continue;
        uint32_t want = PatternAt(kX + x, kY + y);
        for (const Box& b : boxes) {
          if (kX + x >= b.x && kX + x < b.x + b.w && kY + y >= b.y && kY + y < b.y + b.h) want = b.rgb;
        }
        bad += FramePixel(picture_.data(), kW, x, y) != want;
      }
    }
    return bad;
  }

  static TestScreen* screen_;
  CaptureInput in_;
  TScreenThread::ChangeTracker tracker_;
  std::vector<uint8_t> picture_;
};

TestScreen* ScreenChanges::screen_ = nullptr;

TEST_P(ScreenChanges, OnlyChangesInTheAreaMakeNewPictures) {
  Open("0");
  const Box small{130, 80, 8, 16, 0xFF0000};
  const Box outside{1200, 900, 20, 20, 0x00FF00};
  const Box large{100, 50, 400, 280, 0x0000FF};
  const Box corner{450, 300, 10, 10, 0xFFFF00};
  const Box late{300, 340, 30, 10, 0x00FFFF};
  const Box left{110, 200, 20, 30, 0xFF00FF};
  const Box right{400, 210, 20, 30, 0x808080};
  std::vector<unsigned long> windows;
  unsigned long large_window = 0;
  auto show = [&](const Box& b) {
    windows.push_back(screen_->ShowWindow(b.x, b.y, b.w, b.h, b.rgb, true));
    return windows.back();
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    bool fresh;  // a new picture is expected, showing `boxes`
    std::vector<Box> boxes;
  };
  const std::vector<Step> steps = {
      {"first frame", [] {}, true, {}},
      {"still screen", [] {}, false, {}},
      {"still screen again", [] {}, false, {}},
      {"small change", [&] { show(small); }, true, {small}},
      {"still after the change", [] {}, false, {}},
      {"change outside the area", [&] { show(outside); }, false, {}},
      {"change over most of the area", [&] { large_window = show(large); }, true, {small, large}},
      {"small change after a large one", [&] { show(corner); }, true, {small, large, corner}},
      {"window gone", [&] { screen_->Destroy(large_window); }, true, {small, corner}},
      {"small change at the bottom edge", [&] { show(late); }, true, {small, corner, late}},
      {"still", [] {}, false, {}},
      {"two small changes sharing rows",
       [&] {
         show(left);
         show(right);
       },
       true,
       {small, corner, late, left, right}},
      {"still at last", [] {}, false, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    const bool fresh = Frame();
    ASSERT_EQ(fresh, step.fresh);
    if (fresh) EXPECT_EQ(Mismatches(step.boxes), 0);
  }
  for (unsigned long w : windows) {
    if (w != large_window) screen_->Destroy(w);
  }
}

// A film or a scrolling page changes the whole area every frame; the capture
// then stops asking the server what changed, so every picture must still be
// the screen as it is, and once the screen settles the unchanged frames must
// be noticed again within about a second.
TEST_P(ScreenChanges, AnAreaChangingWholeEveryFrameIsGrabbedRightAndRepeatsAgainOnceSettled) {
  Open("0");
  ASSERT_TRUE(Frame());
  unsigned long shown = 0;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE("changing frame " + std::to_string(i));
    const Box whole{kX, kY, kW, kH, (i % 2 == 0 ? 0x2040F0u : 0xF04020u) + static_cast<uint32_t>(i)};
    const unsigned long next = screen_->ShowWindow(whole.x, whole.y, whole.w, whole.h, whole.rgb, true);
    if (shown != 0) screen_->Destroy(shown);
    shown = next;
    ASSERT_TRUE(Frame());
    ASSERT_EQ(Mismatches({whole}), 0);
  }
  int settled_after = -1;
  for (int i = 0; i < 40 && settled_after < 0; ++i) {
    if (!Frame()) settled_after = i;
  }
  ASSERT_GE(settled_after, 0) << "a still screen never repeated";
  EXPECT_FALSE(Frame()) << "the still screen made a new picture after its first repeat";
  screen_->Destroy(shown);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Mismatches({}), 0);
}

TEST_P(ScreenChanges, APointerMovingOverAStillScreenIsDrawnWhereItIsWithoutTrails) {
  screen_->MovePointer(300, 200);
  int xhot = 0;
  int yhot = 0;
  int cw = 0;
  int ch = 0;
  std::vector<uint32_t> argb;
  screen_->PointerHotspot(&xhot, &yhot, &cw, &ch, &argb);
  Open("cursor");
  struct Step {
    int x, y;    // the hotspot on the screen
    bool fresh;  // a new picture is expected
  };
  // Small moves overlap the pointer's last place: a trail would show there.
  const Step steps[] = {
      {300, 200, true}, {300, 200, false}, {303, 202, true}, {301, 205, true}, {301, 205, false},
      {700, 600, true}, {710, 620, false}, {120, 60, true},  {490, 340, true}, {490, 340, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("pointer at " + std::to_string(step.x) + "," + std::to_string(step.y));
    screen_->MovePointer(step.x, step.y);
    const bool fresh = Frame();
    ASSERT_EQ(fresh, step.fresh);
    if (!fresh) continue;
    // Outside the pointer's picture the known picture, untouched; inside it,
    // its opaque pixels drawn and its clear ones untouched.
    const int left = step.x - xhot - kX;
    const int top = step.y - yhot - kY;
    EXPECT_EQ(Mismatches({}, left, top, cw, ch), 0);
    int wrong = 0;
    for (int y = 0; y < ch; ++y) {
      for (int x = 0; x < cw; ++x) {
        if (left + x < 0 || left + x >= kW || top + y < 0 || top + y >= kH) continue;
        const uint32_t c = argb[static_cast<size_t>(y) * cw + x];
        const uint32_t got = FramePixel(picture_.data(), kW, left + x, top + y);
        if ((c >> 24) == 0xFF) wrong += got != (c & 0xFFFFFF);
        if ((c >> 24) == 0) wrong += got != PatternAt(kX + left + x, kY + top + y);
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  screen_->MovePointer(screen_->width() - 1, screen_->height() - 1);
}

// A replaced pointer routine, as the program installs at every start (the
// click highlighting): its drawing may change while the pointer stands still.
// `g_look` stands for what it shows beside the pointer (the buttons held).
int g_look = 0;
int g_drawn_look = 0;
bool LookingDrawIcon(platform::ImageTarget& target, int x, int y, const platform::CursorImage& icon) {
  g_drawn_look = g_look;
  return platform::SystemDrawIcon(target, x, y, icon);
}
int LookNow() { return g_look; }
int LookDrawn() { return g_drawn_look; }

// Puts the routine in the slot while alive, telling its look or not, and
// what the slots held back after.
class ReplacedDrawIcon {
 public:
  explicit ReplacedDrawIcon(bool tells_look) : held_look_(*platform::PointerLookSlot()) {
    platform::PatchImportSlot(platform::DrawIconImportSlot(), &LookingDrawIcon, &held_);
    *platform::PointerLookSlot() =
        tells_look ? platform::PointerLookProcs{&LookNow, &LookDrawn} : platform::PointerLookProcs{};
  }
  ~ReplacedDrawIcon() {
    platform::PatchImportSlot(platform::DrawIconImportSlot(), held_,
                              static_cast<platform::DrawIconProc*>(nullptr));
    *platform::PointerLookSlot() = held_look_;
  }
  ReplacedDrawIcon(const ReplacedDrawIcon&) = delete;
  ReplacedDrawIcon& operator=(const ReplacedDrawIcon&) = delete;

 private:
  platform::DrawIconProc held_ = nullptr;
  platform::PointerLookProcs held_look_;
};

TEST_P(ScreenChanges, AReplacedPointerRoutineRedrawsOnlyFramesThePointerIsInUnlessItTellsItsLook) {
  struct Case {
    const char* what;
    const char* flags;
    int x, y;  // the pointer on the screen
    bool tells_look;
    bool still_repeats;  // a still frame after the first repeats it
  };
  const Case cases[] = {
      {"pointer not recorded", "0", 300, 200, false, true},
      {"pointer recorded, in the area", "cursor", 300, 200, false, false},
      {"pointer recorded, off the area", "cursor", 1500, 900, false, true},
      {"pointer recorded, in the area, look told", "cursor", 300, 200, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReplacedDrawIcon replaced(c.tells_look);
    g_look = 0;
    screen_->MovePointer(c.x, c.y);
    in_.Close();
    tracker_ = TScreenThread::ChangeTracker();
    Open(c.flags);
    EXPECT_TRUE(Frame());
    EXPECT_EQ(Frame(), !c.still_repeats);
    EXPECT_EQ(Frame(), !c.still_repeats);
  }
  screen_->MovePointer(screen_->width() - 1, screen_->height() - 1);
}

TEST_P(ScreenChanges, AChangedLookOfTheReplacedPointerRoutineShowsInTheNextFrame) {
  const ReplacedDrawIcon replaced(true);
  screen_->MovePointer(300, 200);
  Open("cursor");
  struct Step {
    int look;    // what the routine would show now
    bool fresh;  // a new picture is expected
  };
  const Step steps[] = {{0, true}, {0, false}, {1, true}, {1, false}, {3, true}, {0, true}, {0, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE("look " + std::to_string(step.look));
    g_look = step.look;
    ASSERT_EQ(Frame(), step.fresh);
  }
  screen_->MovePointer(screen_->width() - 1, screen_->height() - 1);
}

INSTANTIATE_TEST_SUITE_P(Pictures, ScreenChanges, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Pooled" : "Unpooled");
                         });

}  // namespace
}  // namespace quorvane::capture::testing
