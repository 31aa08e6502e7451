#include "wayland_desktop.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "transcoder/probe_util.h"

namespace quorvane::testing {

bool InWaylandDesktop() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* sway = std::getenv("SWAYSOCK");
  return wayland && *wayland && sway && *sway;
}

bool Sway(const std::string& command) {
  return std::system(("swaymsg -q " + Quote(command) + " >/dev/null 2>&1").c_str()) == 0;
}

int RestoredSessions() {
  const char* root = std::getenv("QUORVANE_TEST_DESKTOP");
  if (!root) return -1;
  std::ifstream in(std::string(root) + "/session/xdpw.log");
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  int count = 0;
  for (size_t at = log.find("restoring session from data"); at != std::string::npos;
       at = log.find("restoring session from data", at + 1)) {
    ++count;
  }
  return count;
}

void WaitForScreenCastsToEnd() {
  for (int i = 0; i < 100; ++i) {
    if (RunCapture("pw-cli ls Node 2>/dev/null").find("\"xdg-desktop-portal-wlr\"") == std::string::npos)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

ColourWindow::ColourWindow(int x, int y, int width, int height, unsigned rgb, bool still) {
  static int count = 0;
  app_id_ = "quorvane-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
  char colour[8];
  std::snprintf(colour, sizeof colour, "%06x", rgb & 0xffffffu);
  const std::string c = colour;
  Sway("for_window [app_id=\"" + app_id_ + "\"] floating enable, border none");
  // The terminal's cursor blinks in the window's own colour: unseen, but the
  // window is drawn again twice a second, as a desktop's clock or cursor
  // would be. wlroots sends a screen cast's first picture only when the
  // screen is drawn again, and a desktop where nothing ever changes is not
  // one users have.
  Sway("exec foot --app-id=" + app_id_ + " -o pad=0x0 -o colors.background=" + c +
       " -o colors.foreground=" + c + " -o 'cursor.color=" + c + " " + c +
       "' -o cursor.blink=" + (still ? "no" : "yes") + " sleep 100000");
  // Shown once sway lists it; then a moment for its first picture.
  for (int i = 0; i < 100 && !shown_; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shown_ = RunCapture("swaymsg -t get_tree 2>/dev/null").find("\"" + app_id_ + "\"") != std::string::npos;
  }
  // Placed once it is there (sway sizes new floating windows itself).
  shown_ = shown_ && Sway("[app_id=\"" + app_id_ + "\"] resize set width " + std::to_string(width) +
                          " px height " + std::to_string(height) + " px, move absolute position " +
                          std::to_string(x) + " px " + std::to_string(y) + " px");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

ColourWindow::~ColourWindow() {
  Sway("[app_id=\"" + app_id_ + "\"] kill");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

}  // namespace quorvane::testing
