/*
 * Answers which top-level window lies under a point, how large a window is with its frame, and
 * where the pointer is. The search reads the stacking list, drops windows by their map state and
 * _NET_WM_STATE, then measures the remaining ones from the top down until one holds the point. The
 * windows belong to other programs and can vanish between two requests, so the lookups run under
 * an XErrorTrap and treat a failed read as no answer. The class at the end offers the same lookups
 * through TopWindows, on a connection it owns.
 */
#include "platform/x11/x11_top_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <vector>

#include "platform/x11/x11_error_trap.h"

namespace quorvane::platform {

namespace {

// Reads an array property of 32-bit items (Xlib hands them as longs).
std::vector<unsigned long> ReadListProperty(Display* d, Window w, const char* name, Atom type) {
  std::vector<unsigned long> items;
  // True asks only for an atom that already exists. None means that no client has named this
  // property yet, so no window can carry it.
  const Atom property = XInternAtom(d, name, True);
  if (property == None) return items;
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so at most 65536 items are read. A missing property still
  // returns Success, with actual_type None, which is why the type is compared as well.
  if (XGetWindowProperty(d, w, property, 0, 1 << 16, False, type, &actual_type, &actual_format, &count,
                         &remaining, &data) == Success &&
      data && actual_type == type && actual_format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

// True only when the window has all the names; one that was never interned cannot be set on it.
bool HasStates(Display* d, Window w, std::initializer_list<const char*> names) {
  const std::vector<unsigned long> states = ReadListProperty(d, w, "_NET_WM_STATE", XA_ATOM);
  for (const char* name : names) {
    const Atom wanted = XInternAtom(d, name, True);
    if (wanted == None) return false;
    bool found = false;
    for (unsigned long s : states) found = found || s == wanted;
    if (!found) return false;
  }
  return true;
}

bool IsShown(Display* d, Window w) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, w, &attributes)) return false;
  // IsViewable also requires each ancestor to be mapped, so a window inside an unmapped frame is
  // dropped here.
  if (attributes.map_state != IsViewable) return false;
  return !HasStates(d, w, {"_NET_WM_STATE_HIDDEN"});
}

bool IsMaximised(Display* d, Window w) {
  return HasStates(d, w, {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
}

// Top-level windows from the top of the stacking order down.
std::vector<unsigned long> StackingTopFirst(Display* d) {
  const Window root = DefaultRootWindow(d);
  std::vector<unsigned long> windows = ReadListProperty(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  if (windows.empty()) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, root, &root_return, &parent, &children, &count) && children) {
      windows.assign(children, children + count);
    }
    if (children) XFree(children);
  }
  return {windows.rbegin(), windows.rend()};  // both lists run bottom to top
}

}  // namespace

XDisplayConnection::XDisplayConnection() : display_(XOpenDisplay(nullptr)) {}

XDisplayConnection::~XDisplayConnection() {
  if (display_) XCloseDisplay(display_);
}

std::optional<WindowRect> GetWholeWindowRect(Display* display, XWindowId window) {
  if (!display || window == 0) return std::nullopt;
  XErrorTrap trap(display);
  const Window root = DefaultRootWindow(display);
  // Climb to the root's child: the window manager's frame, or the window.
  Window top = window;
  // Each step is a separate request and the tree can change in between, so the climb is bounded.
  for (int depth = 0; depth < 64; ++depth) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, top, &root_return, &parent, &children, &count)) return std::nullopt;
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    top = parent;
  }
  XWindowAttributes a;
  // Attribute positions are relative to the parent. They are root coordinates here only because
  // the climb ended at a child of the root.
  if (!XGetWindowAttributes(display, top, &a) || trap.Sync() != 0) return std::nullopt;
  WindowRect rect;
  rect.left = a.x;
  rect.top = a.y;
  // The position is the border's outer corner, while the width leaves the border out: x 100, width
  // 800 and border 2 give right 904.
  rect.right = a.x + a.width + 2 * a.border_width;
  rect.bottom = a.y + a.height + 2 * a.border_width;
  return rect;
}

XWindowId FindTopWindowAt(Display* display, int x, int y, XWindowId skip) {
  if (!display) return 0;
  XErrorTrap trap(display);
  for (unsigned long w : StackingTopFirst(display)) {
    if (w == skip || !IsShown(display, w) || IsMaximised(display, w)) continue;
    const std::optional<WindowRect> r = GetWholeWindowRect(display, w);
    if (!r) continue;
    // Where two windows touch, both hold the shared edge and the higher one is returned.
    if (r->left <= x && x <= r->right && r->top <= y && y <= r->bottom) return w;
  }
  return 0;
}

bool QueryPointerPosition(Display* display, int* x, int* y) {
  if (!display) return false;
  XErrorTrap trap(display);
  Window root = None, child = None;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned int mask = 0;
  // This also fails when the pointer is on another screen; the outputs are then left untouched.
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &win_x, &win_y,
                     &mask)) {
    return false;
  }
  *x = root_x;
  *y = root_y;
  return true;
}

namespace {

class X11TopWindows final : public TopWindows {
 public:
  bool connected() const { return display_.get() != nullptr; }
  std::optional<WindowRect> WholeRect(unsigned long window) override {
    return GetWholeWindowRect(display_.get(), window);
  }
  unsigned long WindowAt(int x, int y, unsigned long skip) override {
    return FindTopWindowAt(display_.get(), x, y, skip);
  }
  bool PointerAt(int* x, int* y) override { return QueryPointerPosition(display_.get(), x, y); }

 private:
  XDisplayConnection display_;
};

}  // namespace

std::unique_ptr<TopWindows> TopWindows::Open() {
  auto windows = std::make_unique<X11TopWindows>();
  // The connection's constructor reports no failure, so it is checked here before the object is
  // handed out.
  if (!windows->connected()) return nullptr;
  return windows;
}

}  // namespace quorvane::platform
