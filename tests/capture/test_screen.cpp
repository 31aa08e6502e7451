/*
 * Puts known content on an X display over one connection and reads pixels, cursor image and window
 * geometry back. The calls that show a window wait for it to become viewable and record its id in
 * windows_, from which the destructor destroys what is left. Calls that change the screen go
 * through XSync, so the server has handled their requests before the caller looks at the result,
 * even from another connection.
 */
#include "capture/test_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace quorvane::capture::testing {

namespace {

// Polls up to 500 times, 10 ms apart, so it gives up quietly after about 5 s. IsViewable also
// requires every ancestor to be mapped, so a framed window counts only once its frame is mapped
// too.
void WaitForMapped(Display* d, Window w) {
  for (int i = 0; i < 500; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

TestScreen::TestScreen() {
  display_ = XOpenDisplay(nullptr);
  if (!display_) throw std::runtime_error("no X display");
}

TestScreen::~TestScreen() {
  for (unsigned long w : windows_) XDestroyWindow(display_, w);
  if (pattern_pixmap_) XFreePixmap(display_, pattern_pixmap_);
  XCloseDisplay(display_);
}

int TestScreen::width() const { return DisplayWidth(display_, DefaultScreen(display_)); }
int TestScreen::height() const { return DisplayHeight(display_, DefaultScreen(display_)); }

void TestScreen::Sync() { XSync(display_, False); }

unsigned long TestScreen::ShowPattern() {
  Display* d = display_;
  const int screen = DefaultScreen(d);
  const int w = width();
  const int h = height();
  // The picture is drawn on the first call only; later calls make a new window over the same
  // pixmap.
  if (!pattern_pixmap_) {
    pattern_pixmap_ = XCreatePixmap(d, RootWindow(d, screen), static_cast<unsigned>(w),
                                    static_cast<unsigned>(h), static_cast<unsigned>(DefaultDepth(d, screen)));
    // One 32-bit pixel per point, row by row. Point (300, 2) gets 0x2C0210: 300 & 0xFF is 0x2C, y
    // is 0x02, and 300 >> 8 puts 1 in the high half of blue. It comes from malloc because
    // XDestroyImage releases it with free.
    auto* data = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(w) * h * 4));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) data[static_cast<size_t>(y) * w + x] = PatternAt(x, y);
    }
    XImage* img = XCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)),
                               ZPixmap, 0, reinterpret_cast<char*>(data), static_cast<unsigned>(w),
                               static_cast<unsigned>(h), 32, 0);
    GC gc = XCreateGC(d, pattern_pixmap_, 0, nullptr);
    XPutImage(d, pattern_pixmap_, gc, img, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(d, gc);
    XDestroyImage(img);  // frees data
  }
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  // As a background, the picture is repainted by the server whenever part of the window is
  // uncovered, with no Expose handling here.
  attrs.background_pixmap = pattern_pixmap_;
  Window win =
      XCreateWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                    CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixmap, &attrs);
  XMapWindow(d, win);
  // At the bottom, like a desktop picture: every other window goes above it.
  XLowerWindow(d, win);
  XSync(d, False);
  WaitForMapped(d, win);
  windows_.push_back(win);
  return win;
}

unsigned long TestScreen::ShowWindow(int x, int y, int w, int h, uint32_t rgb, bool override_redirect) {
  Display* d = display_;
  const int screen = DefaultScreen(d);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = override_redirect ? True : False;
  attrs.background_pixel = rgb;  // TrueColor 24 bits: 0xRRGGBB is the pixel
  Window win =
      XCreateWindow(d, RootWindow(d, screen), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                    CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  if (!override_redirect) {
    XSizeHints hints{};
    // Asks the window manager to keep the given position instead of choosing its own.
    hints.flags = USPosition | PPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(d, win, &hints);
  }
  XMapRaised(d, win);
  XSync(d, False);
  WaitForMapped(d, win);
  if (!override_redirect) {
    // Wait until the window manager has put its frame around it.
    for (int i = 0; i < 300; ++i) {
      Window root = 0;
      Window parent = 0;
      Window* children = nullptr;
      unsigned int n = 0;
      XQueryTree(d, win, &root, &parent, &children, &n);
      if (children) XFree(children);
      // Framing reparents the window, so a parent other than the root means the frame exists. With
      // no reparenting manager the loop runs out after about 3 s.
      if (parent != root) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Let the frame settle (decorations drawn, position final).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  windows_.push_back(win);
  return win;
}

void TestScreen::Destroy(unsigned long window) {
  XDestroyWindow(display_, window);
  XSync(display_, False);
  // Forgetting the id keeps the destructor from destroying the same window twice.
  std::erase(windows_, window);
}

void TestScreen::MovePointer(int x, int y) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, 0);
  XSync(display_, False);
}

void TestScreen::PointerHotspot(int* xhot, int* yhot, int* w, int* h, std::vector<uint32_t>* argb) {
  XFixesCursorImage* c = XFixesGetCursorImage(display_);
  *xhot = c->xhot;
  *yhot = c->yhot;
  *w = c->width;
  *h = c->height;
  argb->assign(static_cast<size_t>(c->width) * c->height, 0);
  // Xlib stores each 32-bit ARGB pixel in an unsigned long, which is 8 bytes on 64-bit Linux, so
  // the pixels are narrowed one by one rather than copied as a block.
  for (size_t i = 0; i < argb->size(); ++i) (*argb)[i] = static_cast<uint32_t>(c->pixels[i]);
  XFree(c);
}

uint32_t TestScreen::PixelAt(int x, int y) {
  // Reading the root includes the windows visible above it but not the pointer image.
  XImage* img = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
  const auto p = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
  XDestroyImage(img);
  return p;
}

bool TestScreen::Geometry(unsigned long window, int* x, int* y, int* w, int* h) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(display_, window, &a)) return false;
  *x = a.x;
  *y = a.y;
  *w = a.width;
  *h = a.height;
  return true;
}

// For a managed window the sync covers only the request; the window manager may carry it out
// later.
void TestScreen::Move(unsigned long window, int x, int y) {
  XMoveWindow(display_, window, x, y);
  XSync(display_, False);
}

// Unmapped windows count too, and a framed window counts through its frame.
int TestScreen::TopLevelWindowCount() {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &n);
  if (children) XFree(children);
  return static_cast<int>(n);
}

}  // namespace quorvane::capture::testing
