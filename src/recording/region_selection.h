#pragma once
// What the region overlay does with the pointer and the keyboard, free of any
// window toolkit: the crosshair and window outline that follow the pointer,
// the rubber band of a drag with its size label, and the outcome left in the
// shared state (CaptureReady, CaptureRect) when the overlay closes. The
// figures are inverted into the screenshot the overlay shows.

#include <functional>
#include <optional>
#include <string>

#include "recording/region_figures.h"
#include "recording/shared_state.h"

namespace quorvane::recording {

struct ScreenPoint {
  int32_t x = 0;
  int32_t y = 0;
};

class RegionSelection {
 public:
  // The whole rectangle of the top window under a screen point (the overlay
  // itself, invisible and maximised windows passed over); nothing when there
  // is none or its rectangle cannot be read.
  using WindowRectAt = std::function<std::optional<CaptureRectangle>(ScreenPoint)>;
  // The pointer's screen position; nothing when it cannot be read.
  using PointerPosition = std::function<std::optional<ScreenPoint>()>;

  RegionSelection(SharedState& state, WindowRectAt window_rect_at, PointerPosition pointer);

  // Starts a showing over a fresh screenshot: clears CaptureReady and puts
  // the overlay into its tracking state.
  void Begin(const PixelCanvas& screenshot);

  void MouseMove(int32_t x, int32_t y);
  void MouseDown(int32_t x, int32_t y);  // any button
  void MouseUp(int32_t x, int32_t y);    // any button
  void KeyDown(int virtual_key);         // 27 (Esc) cancels

  // The showing ended with a click (or a drag without width or height),
  // which picks the window under it rather than a region.
  bool clicked() const { return clicked_; }
  // Where no window can be picked by a click (Wayland): the outcome is the
  // whole screen of `width` x `height`, and with `portal_window` the window
  // the screen-cast portal lets the user choose when the recording starts.
  void TakeWholeScreen(int32_t width, int32_t height, bool portal_window);

  bool closed() const { return closed_; }
  bool tracking() const { return tracking_; }
  bool dragging() const { return dragging_; }
  bool label_visible() const { return label_visible_; }
  const std::string& label_text() const { return label_text_; }
  ScreenPoint label_position() const { return label_position_; }

 private:
  bool HoverDrawn() const { return hover_.left != -1 || hover_.right != -1; }
  void Close();

  SharedState& state_;
  WindowRectAt window_rect_at_;
  PointerPosition pointer_;
  PixelCanvas canvas_;

  bool tracking_ = false;
  bool dragging_ = false;
  bool clicked_ = false;
  bool closed_ = true;
  ScreenPoint crosshair_{-1, -1};
  CaptureRectangle hover_{-1, -1, -1, -1};
  ScreenPoint drag_start_;
  ScreenPoint drag_last_;
  ScreenPoint drag_end_;

  bool label_visible_ = false;
  std::string label_text_;
  ScreenPoint label_position_;
};

}  // namespace quorvane::recording
