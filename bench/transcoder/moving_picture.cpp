// Fills the screen with a detailed picture that scrolls by a few pixels
// every frame, repainted N times a second (default 60): the same moving
// picture for every recorder the benchmark runs. With --still the picture is
// drawn once and left alone: a screen that does not change.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
  int hz = 60;
  bool still = false;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 < argc && std::strcmp(argv[i], "--hz") == 0) hz = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--still") == 0) still = true;
  }
  if (hz <= 0) hz = 60;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const int screen = DefaultScreen(d);
  const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  Window win = XCreateWindow(d, RootWindow(d, screen), 0, 0, w, h, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect, &attrs);
  XMapRaised(d, win);
  // A picture twice as wide as the screen: blocks of many colours with fine
  // lines, so the encoder has real work on every frame.
  const int pw = w * 2;
  Pixmap pix = XCreatePixmap(d, win, pw, h, DefaultDepth(d, screen));
  GC gc = XCreateGC(d, pix, 0, nullptr);
  unsigned seed = 12345;
  for (int y = 0; y < h; y += 24) {
    for (int x = 0; x < pw; x += 24) {
      seed = seed * 1103515245u + 12345u;
      XSetForeground(d, gc, seed & 0xFFFFFF);
      XFillRectangle(d, pix, gc, x, y, 24, 24);
      XSetForeground(d, gc, ~seed & 0xFFFFFF);
      XDrawLine(d, pix, gc, x, y, x + 23, y + (seed >> 8) % 24);
    }
  }
  XSync(d, False);
  if (still) {
    XCopyArea(d, pix, win, gc, 0, 0, w, h, 0, 0);
    XSync(d, False);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  const auto period = std::chrono::nanoseconds(1'000'000'000 / hz);
  auto next = std::chrono::steady_clock::now();
  for (long frame = 0;; ++frame) {
    const int offset = static_cast<int>((frame * 8) % w);
    XCopyArea(d, pix, win, gc, offset, 0, w, h, 0, 0);
    XSync(d, False);
    next += period;
    std::this_thread::sleep_until(next);
  }
}
