#pragma once
// Helpers for tests in the Wayland test desktop (scripts/test-desktop.sh
// --wayland): whether we are in it, sway commands, and a window of one known
// colour at a known place.

#include <string>

namespace quorvane::testing {

// True inside the Wayland test desktop (sway's socket and a Wayland display).
bool InWaylandDesktop();

// Runs a sway command through swaymsg; true when sway accepted it.
bool Sway(const std::string& command);

// Waits (up to 10 s) until no screen cast of the portal back end is left in
// PipeWire. xdg-desktop-portal-wlr 0.7 keeps a stream a few seconds after
// its session closed, and a session started meanwhile gets no pictures, so
// tests that record one after another wait for the last one to go.
void WaitForScreenCastsToEnd();

// How many sessions the portal back end of the test desktop has restored
// from a token instead of choosing the monitor afresh (from its log); -1
// outside the desktop.
int RestoredSessions();

// A foot terminal whose text, cursor and background are all one colour,
// floating at (x, y) with the given size (logical pixels), without border.
// Shown once the constructor returns; closed by the destructor. Unless
// `still`, it is drawn again twice a second (see the constructor).
class ColourWindow {
 public:
  ColourWindow(int x, int y, int width, int height, unsigned rgb, bool still = false);
  ~ColourWindow();
  ColourWindow(const ColourWindow&) = delete;
  ColourWindow& operator=(const ColourWindow&) = delete;
  bool shown() const { return shown_; }

 private:
  std::string app_id_;
  bool shown_ = false;
};

}  // namespace quorvane::testing
