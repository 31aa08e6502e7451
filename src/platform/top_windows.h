#pragma once
// The top-level windows of the screen in their stacking order, as the region
// overlay needs them: the topmost window under a point (the window a click
// picks) and a window's whole rectangle, its frame included. Window ids are
// the system's own, carried as unsigned long.

#include <memory>
#include <optional>

namespace quorvane::platform {

struct WindowRect {
  int left = 0;
  int top = 0;
  int right = 0;   // exclusive
  int bottom = 0;  // exclusive
};

class TopWindows {
 public:
  // Over a connection of its own to the display. Null when the display
  // cannot be reached, and where the system does not offer the list.
  static std::unique_ptr<TopWindows> Open();
  virtual ~TopWindows() = default;
  TopWindows(const TopWindows&) = delete;
  TopWindows& operator=(const TopWindows&) = delete;

  // The whole rectangle of a top-level window in screen coordinates: the
  // window manager's frame around it when it has one. Nothing when it cannot
  // be read.
  virtual std::optional<WindowRect> WholeRect(unsigned long window) = 0;

  // The first window, from the top of the stacking order down, whose whole
  // rectangle holds (x, y) with all four edges counting as inside. Passed
  // over: `skip`, windows that are not shown (unmapped, minimised),
  // maximised windows, and windows whose rectangle cannot be read. 0 when
  // none is found.
  virtual unsigned long WindowAt(int x, int y, unsigned long skip) = 0;

  // The pointer's position in screen coordinates (the screen's own pixels,
  // whatever scale the toolkit draws at). False when it cannot be read.
  virtual bool PointerAt(int* x, int* y) = 0;

 protected:
  TopWindows() = default;
};

}  // namespace quorvane::platform
