/*
 * Drives the region selection with plain calls for presses, moves, releases and keys, so no window
 * or screen is needed. The figures it inverts are first checked alone, by counting changed pixels
 * in a small in-memory picture. A fixture then joins such a picture to a selection and answers its
 * questions about windows and the pointer. Begin has to come before the input, and the outcome is
 * read back from the shared state that the selection writes to.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "recording/region_figures.h"
#include "recording/region_selection.h"

namespace {

using namespace quorvane::recording;

// A small screenshot with a distinct value in every pixel, so any pixel left
// inverted (or inverted twice where it should not be) shows.
struct Picture {
  Picture(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w * h)) {
    // The top byte is forced to FF, so pixels differ only in their low 24 bits.
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    original = pixels;
  }
  // The canvas points into the pixel vector, so the picture must outlive its use. Rows are packed,
  // which makes the last value the width again.
  PixelCanvas canvas() { return {pixels.data(), width, height, width}; }
  int changed() const {
    int n = 0;
    for (size_t i = 0; i < pixels.size(); ++i) n += pixels[i] != original[i];
    return n;
  }
  int width, height;
  std::vector<uint32_t> pixels, original;
};

TEST(RegionFigures, DrawingTwiceRestoresAndEachFigureHasItsShape) {
  Picture p(60, 40);
  struct Figure {
    const char* name;
    void (*draw)(const PixelCanvas&);
    int pixels;  // how many pixels one drawing changes
  };
  // At 10,5 the crosshair's row and column cross in one pixel that is inverted twice, so 60 + 40
  // loses 2, not 1. The outline is a band reaching 2 pixels to each side of the edge: a 20x15
  // window gives 24x19 outside and a 16x11 hole. Clipped at the corner, the band's outer edge lies
  // at 1 + 2 = 3 and its hole ends at -1, leaving 3x3. The rubber band is one pixel thick: 20
  // across twice, then 15 - 2 rows on two sides.
  const Figure figures[] = {
      {"crosshair", [](const PixelCanvas& c) { InvertCrosshair(c, 10, 5); }, 60 + 40 - 2},
      {"crosshair off the picture", [](const PixelCanvas& c) { InvertCrosshair(c, -1, -1); }, 0},
      {"outline",
       [](const PixelCanvas& c) {
         InvertWindowOutline(c, {10, 10, 30, 25});
       },
       24 * 19 - 16 * 11},
      {"outline beyond the edges",
       [](const PixelCanvas& c) {
         InvertWindowOutline(c, {-100, -50, 500, 300});
       },
       0},
      {"outline clipped at the corner",
       [](const PixelCanvas& c) {
         InvertWindowOutline(c, {-10, -10, 1, 1});
       },
       3 * 3},
      {"rubber band", [](const PixelCanvas& c) { InvertRubberBand(c, 30, 20, 10, 5); }, 2 * 20 + 2 * 13},
      {"rubber band of one pixel", [](const PixelCanvas& c) { InvertRubberBand(c, 3, 3, 4, 4); }, 1},
      {"flat rubber band", [](const PixelCanvas& c) { InvertRubberBand(c, 3, 3, 30, 3); }, 0},
  };
  for (const Figure& f : figures) {
    // The picture is shared by all the figures, so one that is not fully undone would also spoil
    // the counts after it.
    f.draw(p.canvas());
    EXPECT_EQ(p.changed(), f.pixels) << f.name;
    f.draw(p.canvas());
    EXPECT_EQ(p.changed(), 0) << f.name;
  }
}

// The callbacks hold this and read members declared after region, so they must not run until those
// are built; Begin is therefore called in the constructor's body. For the same reason a copy of
// the fixture would still ask the first one.
struct Selection {
  explicit Selection(std::optional<CaptureRectangle> window = std::nullopt)
      : picture(200, 100),
        region(
            state,
            [this](ScreenPoint at) {
              asked.push_back(at);
              return window_rect;
            },
            [this]() { return std::optional<ScreenPoint>(pointer); }),
        window_rect(window) {
    // Values no case produces by itself: a rectangle still at 7 was never written, and a flag that
    // starts true has to be cleared by a cancelled selection.
    state.CaptureRect = {7, 7, 7, 7};
    state.CaptureReady = true;
    region.Begin(picture.canvas());
  }
  SharedState state;
  Picture picture;
  RegionSelection region;
  std::optional<CaptureRectangle> window_rect;
  ScreenPoint pointer{0, 0};
  std::vector<ScreenPoint> asked;
};

bool Same(const CaptureRectangle& a, const CaptureRectangle& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(RegionSelection, OutcomesOfEachWayToEnd) {
  const CaptureRectangle window{-20, 30, 2500, 90};  // reaches beyond the screen
  struct Case {
    const char* name;
    std::optional<CaptureRectangle> window;
    void (*act)(RegionSelection&);
    bool ready;
    CaptureRectangle rect;
    bool clicked = false;  // a click, which picks a window rather than a region
  };
  const Case cases[] = {
      {"drag down-right",
       std::nullopt,
       [](RegionSelection& r) {
         // Right and bottom are the release point itself and lie outside the area, which is 40x40
         // here.
         r.MouseDown(10, 20);
         r.MouseMove(50, 60);
         r.MouseUp(50, 60);
       },
       true,
       {10, 20, 50, 60}},
      {"drag up-left gives the same rectangle",
       std::nullopt,
       [](RegionSelection& r) {
         r.MouseDown(50, 60);
         r.MouseMove(10, 20);
         r.MouseUp(10, 20);
       },
       true,
       {10, 20, 50, 60}},
      {"drag of one pixel",
       std::nullopt,
       [](RegionSelection& r) {
         // No move comes between press and release, so the release point alone must set the far
         // corner.
         r.MouseDown(5, 5);
         r.MouseUp(6, 6);
       },
       true,
       {5, 5, 6, 6}},
      {"click over a window takes its whole rectangle", window,
       [](RegionSelection& r) {
         r.MouseDown(40, 40);
         r.MouseUp(40, 40);
       },
       true, window, true},
      {"zero-width drag acts as a click", window,
       [](RegionSelection& r) {
         // The pointer travels 60 pixels down but the width is 0, so there is no area to record
         // and the window lookup decides.
         r.MouseDown(40, 10);
         r.MouseMove(40, 70);
         r.MouseUp(40, 70);
       },
       true, window, true},
      {"click with no window cancels",
       std::nullopt,
       [](RegionSelection& r) {
         // The empty rectangle at the click is written all the same, so readers must check
         // CaptureReady before using CaptureRect.
         r.MouseDown(40, 40);
         r.MouseUp(40, 40);
       },
       false,
       {40, 40, 40, 40},
       true},
      {"Esc while tracking", window, [](RegionSelection& r) { r.KeyDown(27); }, false, {7, 7, 7, 7}},
      {"Esc during a drag",
       window,
       [](RegionSelection& r) {
         // The rectangle still holds its old 7s afterwards: press and move do not write it.
         r.MouseDown(1, 1);
         r.MouseMove(30, 30);
         r.KeyDown(27);
       },
       false,
       {7, 7, 7, 7}},
      {"release without a press", window, [](RegionSelection& r) { r.MouseUp(3, 3); }, false, {7, 7, 7, 7}},
      {"second button during a drag is ignored",
       std::nullopt,
       [](RegionSelection& r) {
         // The second press must not move the anchor from 10,10, or the rectangle would start at
         // 90,90.
         r.MouseDown(10, 10);
         r.MouseMove(20, 30);
         r.MouseDown(90, 90);
         r.MouseUp(20, 30);
       },
       true,
       {10, 10, 20, 30}},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, since a closed selection keeps its results until Begin.
    Selection s(c.window);
    c.act(s.region);
    EXPECT_TRUE(s.region.closed()) << c.name;
    EXPECT_EQ(s.state.CaptureReady, c.ready) << c.name;
    EXPECT_EQ(s.region.clicked(), c.clicked) << c.name;
    EXPECT_TRUE(Same(s.state.CaptureRect, c.rect))
        << c.name << ": " << s.state.CaptureRect.left << "," << s.state.CaptureRect.top << ","
        << s.state.CaptureRect.right << "," << s.state.CaptureRect.bottom;
    EXPECT_FALSE(s.region.label_visible()) << c.name;
  }
}

// Where a click can pick no window (Wayland), the overlay makes it the whole
// screen, with or without the portal's own choice of a window.
TEST(RegionSelection, ClickWithoutAWindowTakesTheWholeScreen) {
  for (const bool portal_window : {false, true}) {
    Selection s;
    s.region.MouseDown(40, 40);
    s.region.MouseUp(40, 40);
    ASSERT_TRUE(s.region.clicked());
    // The click found no window and so left nothing ready; this call supplies the rectangle and
    // sets the flag afterwards.
    s.region.TakeWholeScreen(200, 100, portal_window);
    EXPECT_TRUE(s.state.CaptureReady);
    EXPECT_TRUE(Same(s.state.CaptureRect, {0, 0, 200, 100}));
    EXPECT_EQ(s.state.CapturePortalWindow, portal_window);
    s.region.Begin(s.picture.canvas());
    EXPECT_FALSE(s.region.clicked()) << "a new showing forgets the click";
  }
}

TEST(RegionSelection, OtherKeysDoNothing) {
  Selection s;
  s.region.KeyDown(13);
  EXPECT_FALSE(s.region.closed());
  EXPECT_TRUE(s.region.tracking());
}

TEST(RegionSelection, LabelFollowsTheDragAndFiguresLeaveNoTrace) {
  Selection s(CaptureRectangle{20, 20, 80, 60});
  s.pointer = {30, 30};
  s.region.MouseMove(30, 30);  // crosshair and window outline
  EXPECT_GT(s.picture.changed(), 0);
  ASSERT_EQ(s.asked.size(), 1u);
  // The window under the pointer is looked up again on each move while tracking, hence the second
  // question.
  s.region.MouseMove(31, 31);  // outline redrawn on every move
  EXPECT_EQ(s.asked.size(), 2u);

  s.region.MouseDown(150, 90);
  EXPECT_FALSE(s.region.tracking());
  EXPECT_FALSE(s.region.label_visible());
  s.region.MouseMove(10, 12);
  EXPECT_TRUE(s.region.label_visible());
  // From 150,90 to 10,12 is 140x78 with the divisor 2. 140 * 9 / 16 = 78.75 gives 79, and 140 * 16
  // / 9 = 248.9 gives 249.
  EXPECT_EQ(s.region.label_text(), "140x78  70:39  [16:9]140x79   [9:16]140x249");
  EXPECT_EQ(s.region.label_position().x, 10);
  EXPECT_EQ(s.region.label_position().y, 12);
  // Only the rubber band is on the picture now: the outline went at the
  // first move of the drag, the crosshair at the press.
  Picture band(200, 100);
  // A picture's contents depend only on its size, so this one matches the fixture's before
  // drawing, and comparing all pixels exposes any leftover figure.
  InvertRubberBand(band.canvas(), 150, 90, 10, 12);
  EXPECT_EQ(s.picture.pixels, band.pixels);

  s.region.MouseMove(150, 90);
  EXPECT_EQ(s.region.label_text(), "0x0  [16:9]0x0   [9:16]0x0");
  // Back at the anchor the band has no size and draws nothing, so the picture must equal the
  // original.
  s.region.MouseUp(150, 90);
  EXPECT_EQ(s.picture.changed(), 0);
}

TEST(RegionSelection, OutlineStaysWhenNoWindowIsFound) {
  Selection s(CaptureRectangle{20, 20, 80, 60});
  s.region.MouseMove(30, 30);
  const std::vector<uint32_t> with_outline = s.picture.pixels;
  // From here the lookup finds nothing. The selection keeps the outline it drew last instead of
  // erasing it.
  s.window_rect.reset();
  s.region.MouseMove(30, 30);  // same crosshair: erased and drawn again
  EXPECT_EQ(s.picture.pixels, with_outline);
}

TEST(RegionSelection, NextShowingStartsTrackingAgain) {
  Selection s;
  s.region.MouseDown(1, 1);
  s.region.KeyDown(27);
  EXPECT_TRUE(s.region.dragging());  // left set by Esc
  // Stands for the next showing's screenshot; Begin moves the drawing to it and resets what Esc
  // left behind.
  Picture fresh(200, 100);
  s.region.Begin(fresh.canvas());
  EXPECT_TRUE(s.region.tracking());
  EXPECT_FALSE(s.region.dragging());
  EXPECT_FALSE(s.region.closed());
  EXPECT_FALSE(s.state.CaptureReady);
}

}  // namespace
