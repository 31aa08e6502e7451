// The top-level windows on Windows: EnumWindows lists them from the top of
// the z-order down. Window ids are HWND values carried as unsigned long (a
// window handle's significant bits fit in 32). The process is per-monitor
// DPI aware, so every figure here is in the screen's own pixels.
#include "platform/top_windows.h"

#include <windows.h>

#include <dwmapi.h>

#include <cstdint>
#include <vector>

namespace quorvane::platform {

namespace {

HWND ToHwnd(unsigned long window) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(window)); }
unsigned long FromHwnd(HWND window) {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window));
}

BOOL CALLBACK AddWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// Shown on this desktop: visible, not minimised, and not cloaked (the
// windows of other virtual desktops and the suspended store apps are visible
// windows that the compositor does not draw).
bool IsShown(HWND window) {
  if (!IsWindowVisible(window) || IsIconic(window)) return false;
  DWORD cloaked = 0;
  if (SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) && cloaked != 0) {
    return false;
  }
  return true;
}

// Windows a click passes through (the recording's own frame ring among
// them) are never picked.
bool IsClickThrough(HWND window) {
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  return (style & WS_EX_TRANSPARENT) != 0 && (style & WS_EX_LAYERED) != 0;
}

class Win32TopWindows final : public TopWindows {
 public:
  std::optional<WindowRect> WholeRect(unsigned long window) override {
    HWND top = GetAncestor(ToHwnd(window), GA_ROOT);
    if (top == nullptr || !IsWindow(top)) return std::nullopt;
    // The frame as drawn: Windows 10's window rectangle also holds the
    // invisible borders the user resizes by, which the compositor's frame
    // bounds leave out. (Without the compositor the two are the same.)
    RECT r{};
    if (FAILED(DwmGetWindowAttribute(top, DWMWA_EXTENDED_FRAME_BOUNDS, &r, sizeof r)) || r.right <= r.left ||
        r.bottom <= r.top) {
      if (!GetWindowRect(top, &r)) return std::nullopt;
    }
    return WindowRect{r.left, r.top, r.right, r.bottom};
  }

  unsigned long WindowAt(int x, int y, unsigned long skip) override {
    std::vector<HWND> windows;
    EnumWindows(&AddWindow, reinterpret_cast<LPARAM>(&windows));
    // The desktop's own window is the background, not a window to pick.
    const HWND shell = GetShellWindow();
    for (HWND window : windows) {
      if (FromHwnd(window) == skip || window == shell) continue;
      if (!IsShown(window) || IsZoomed(window) || IsClickThrough(window)) continue;
      const std::optional<WindowRect> r = WholeRect(FromHwnd(window));
      if (!r) continue;
      if (r->left <= x && x <= r->right && r->top <= y && y <= r->bottom) return FromHwnd(window);
    }
    return 0;
  }

  bool PointerAt(int* x, int* y) override {
    POINT p{};
    if (!GetCursorPos(&p)) return false;
    *x = p.x;
    *y = p.y;
    return true;
  }
};

}  // namespace

std::unique_ptr<TopWindows> TopWindows::Open() { return std::make_unique<Win32TopWindows>(); }

}  // namespace quorvane::platform
