/*
 * Turns pointer and key events into a capture rectangle, moving from tracking to dragging to
 * closed. The overlay keeps no clean copy of the screenshot: a figure is erased by inverting it
 * again at the coordinates remembered from its last drawing, so those members must match what is
 * on the canvas. Begin must run before each showing, since a closed selection ignores mouse and
 * key events. CaptureRect counts only while CaptureReady is true.
 */
#include "recording/region_selection.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "recording/region_label.h"

namespace quorvane::recording {

RegionSelection::RegionSelection(SharedState& state, WindowRectAt window_rect_at, PointerPosition pointer)
    : state_(state), window_rect_at_(std::move(window_rect_at)), pointer_(std::move(pointer)) {}

void RegionSelection::Begin(const PixelCanvas& screenshot) {
  state_.CaptureReady = false;
  canvas_ = screenshot;
  // At -1 both lines are clipped away, so the first move's erase changes no pixel.
  crosshair_ = {-1, -1};
  hover_ = {-1, -1, -1, -1};
  dragging_ = false;
  clicked_ = false;
  tracking_ = true;
  closed_ = false;
  label_visible_ = false;
  label_text_.clear();
}

void RegionSelection::MouseMove(int32_t x, int32_t y) {
  if (closed_) return;
  if (dragging_) {
    // The hover outline goes on the first drag move. HoverDrawn tests only left and right, so
    // resetting these two is enough to prevent a second inversion, which would draw it again.
    if (HoverDrawn()) {
      InvertWindowOutline(canvas_, hover_);
      hover_.left = -1;
      hover_.right = -1;
    }
    // On the first move both corners are still the start point, so this erase draws nothing.
    InvertRubberBand(canvas_, drag_start_.x, drag_start_.y, drag_last_.x, drag_last_.y);
    InvertRubberBand(canvas_, drag_start_.x, drag_start_.y, x, y);
    drag_last_ = {x, y};
    const int32_t w = std::abs(x - drag_start_.x);
    const int32_t h = std::abs(y - drag_start_.y);
    label_text_ = RegionLabelText(w, h);
    label_position_ = {std::min(drag_start_.x, x), std::min(drag_start_.y, y)};
    label_visible_ = true;
    return;
  }
  if (!tracking_) return;
  InvertCrosshair(canvas_, crosshair_.x, crosshair_.y);
  InvertCrosshair(canvas_, x, y);
  crosshair_ = {x, y};
  const std::optional<ScreenPoint> pointer = pointer_ ? pointer_() : std::nullopt;
  if (!pointer) return;
  const std::optional<CaptureRectangle> rect = window_rect_at_ ? window_rect_at_(*pointer) : std::nullopt;
  if (!rect) return;  // an outline already drawn stays
  // Erased only once a new rectangle is known; the same window again is inverted twice and stays
  // outlined.
  if (HoverDrawn()) InvertWindowOutline(canvas_, hover_);
  InvertWindowOutline(canvas_, *rect);
  hover_ = *rect;
}

void RegionSelection::MouseDown(int32_t x, int32_t y) {
  if (closed_ || dragging_) return;  // a second button during a drag does nothing
  tracking_ = false;
  InvertCrosshair(canvas_, crosshair_.x, crosshair_.y);
  drag_start_ = {x, y};
  drag_last_ = {x, y};
  dragging_ = true;
}

void RegionSelection::MouseUp(int32_t x, int32_t y) {
  if (closed_) return;
  if (dragging_) {
    drag_end_ = {x, y};
    dragging_ = false;
    InvertRubberBand(canvas_, drag_start_.x, drag_start_.y, drag_last_.x, drag_last_.y);
    state_.CaptureReady = true;
    state_.CaptureRect = {drag_start_.x, drag_start_.y, drag_end_.x, drag_end_.y};
    clicked_ = drag_start_.x == drag_end_.x || drag_start_.y == drag_end_.y;
    if (clicked_) {
      // A click, or a drag without width or height: take the window there.
      state_.CaptureReady = false;
      const std::optional<CaptureRectangle> rect =
          window_rect_at_ ? window_rect_at_(drag_end_) : std::nullopt;
      if (rect) {
        state_.CaptureReady = true;
        state_.CaptureRect = *rect;
        drag_start_ = {rect->left, rect->top};
        drag_end_ = {rect->right, rect->bottom};
      }
    }
    if (state_.CaptureReady) {
      CaptureRectangle& r = state_.CaptureRect;
      // A drag from (300, 200) to (100, 50) becomes left 100, top 50, right 300, bottom 200.
      if (r.right < r.left) std::swap(r.left, r.right);
      if (r.bottom < r.top) std::swap(r.top, r.bottom);
    }
  }
  // A release without a press also closes, with CaptureReady still false from Begin.
  Close();
}

void RegionSelection::TakeWholeScreen(int32_t width, int32_t height, bool portal_window) {
  state_.CaptureReady = true;
  state_.CaptureRect = {0, 0, width, height};
  state_.CapturePortalWindow = portal_window;
}

void RegionSelection::KeyDown(int virtual_key) {
  if (!closed_ && virtual_key == 27) Close();
}

void RegionSelection::Close() {
  label_visible_ = false;
  closed_ = true;
}

}  // namespace quorvane::recording
