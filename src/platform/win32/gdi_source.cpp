// The screen source on Windows: the screen's device context copied with
// BitBlt into a 32-bit top-down DIB section, the pointer from
// GetCursorInfo/CopyIcon/GetIconInfo (drawn by DrawIcon into the DIB's DC,
// draw_icon_slot.cpp), window rectangles from the window manager. Window ids
// are HWND values; the display needs no connection, only the error record
// (the thread's last Win32 error).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "platform/screen_source.h"
#include "platform/win32/window_geometry.h"

namespace quorvane::platform {

namespace {

std::atomic<int> g_live_connections{0};

HWND ToHwnd(unsigned long window) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(window)); }

// A 32-bit top-down DIB section selected into a memory DC of its own.
struct DibSurface {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;

  bool Create(int w, int h) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top-down, as the frames are stored
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    if (!dc) return false;
    void* pixels = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!bitmap) return false;
    previous = SelectObject(dc, bitmap);
    bits = static_cast<uint8_t*>(pixels);
    width = w;
    height = h;
    return true;
  }
  ~DibSurface() {
    if (dc && previous) SelectObject(dc, previous);
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
  }
};

// A copy of the pointer's icon, the recorder's own. The pointer's handle may
// belong to another process: Windows copies it all the same, while Wine
// refuses with ERROR_INVALID_CURSOR_HANDLE, as it keeps the picture in the
// process that set it. Then the standard arrow stands in for it, so the
// pointer is still recorded where it is.
HICON CopyPointerIcon(HCURSOR cursor) {
  SetLastError(0);
  HICON copy = CopyIcon(cursor);
  if (copy || GetLastError() != ERROR_INVALID_CURSOR_HANDLE) return copy;
  return CopyIcon(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
}

// The pointer picture as premultiplied ARGB: drawn once over black and once
// over white, the difference gives each pixel's coverage, whatever kind of
// icon the pointer is (colour with alpha, colour with mask, monochrome). The
// copy of the icon goes with it (system_icon), for DrawIcon to draw; the
// caller destroys it.
bool ConvertCursor(HCURSOR cursor, CursorImage* out) {
  HICON copy = CopyPointerIcon(cursor);
  if (!copy) return false;
  ICONINFO info{};
  if (!GetIconInfo(copy, &info)) {
    DestroyIcon(copy);
    return false;
  }
  BITMAP bm{};
  int w = 0;
  int h = 0;
  if (info.hbmColor && GetObject(info.hbmColor, sizeof bm, &bm)) {
    w = bm.bmWidth;
    h = bm.bmHeight;
  } else if (info.hbmMask && GetObject(info.hbmMask, sizeof bm, &bm)) {
    w = bm.bmWidth;
    h = bm.bmHeight / 2;  // AND mask above XOR mask
  }
  bool ok = w > 0 && h > 0;
  if (ok) {
    DibSurface black;
    DibSurface white;
    ok = black.Create(w, h) && white.Create(w, h);
    if (ok) {
      std::memset(black.bits, 0x00, static_cast<size_t>(w) * h * 4);
      std::memset(white.bits, 0xFF, static_cast<size_t>(w) * h * 4);
      ok = DrawIconEx(black.dc, 0, 0, copy, w, h, 0, nullptr, DI_NORMAL) &&
           DrawIconEx(white.dc, 0, 0, copy, w, h, 0, nullptr, DI_NORMAL);
      GdiFlush();
    }
    if (ok) {
      out->width = w;
      out->height = h;
      out->xhot = static_cast<int>(info.xHotspot);
      out->yhot = static_cast<int>(info.yHotspot);
      out->argb.resize(static_cast<size_t>(w) * h);
      for (size_t i = 0; i < out->argb.size(); ++i) {
        const uint8_t* b = black.bits + i * 4;
        const uint8_t* wh = white.bits + i * 4;
        // Coverage from the green channel: 255 where the icon hides the
        // background, 0 where it shows it.
        const int alpha = std::clamp(255 - (wh[1] - b[1]), 0, 255);
        const auto premul = [alpha](uint8_t c) { return static_cast<uint32_t>(std::min<int>(c, alpha)); };
        out->argb[i] =
            (static_cast<uint32_t>(alpha) << 24) | (premul(b[2]) << 16) | (premul(b[1]) << 8) | premul(b[0]);
      }
    }
  }
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (ok) {
    out->system_icon = reinterpret_cast<uintptr_t>(copy);
  } else {
    DestroyIcon(copy);
  }
  return ok;
}

void DestroyPointerIcon(CursorImage* image) {
  if (image->system_icon) DestroyIcon(reinterpret_cast<HICON>(image->system_icon));
  image->system_icon = 0;
}

}  // namespace

// ---- window geometry --------------------------------------------------------

unsigned long FrameOfWindow(unsigned long window) {
  HWND root = GetAncestor(ToHwnd(window), GA_ROOT);
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(root));
}

bool WindowRectOnScreen(unsigned long window, bool with_border, ScreenRect* rect) {
  HWND hwnd = ToHwnd(window);
  if (!IsWindow(hwnd)) return false;
  RECT r{};
  if (with_border) {
    if (!GetWindowRect(hwnd, &r)) return false;
  } else {
    if (!GetClientRect(hwnd, &r)) return false;
    POINT origin{0, 0};
    if (!ClientToScreen(hwnd, &origin)) return false;
    OffsetRect(&r, origin.x, origin.y);
  }
  *rect = ScreenRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
  return true;
}

unsigned long CaptureTargetWindow(unsigned long window, bool client) {
  if (window == 0) return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(GetDesktopWindow()));
  if (!IsWindow(ToHwnd(window))) return 0;
  // The client area is the window's own; the whole window is its top-level
  // ancestor with the frame, as the window manager draws it.
  return client ? window : FrameOfWindow(window);
}

// The last Win32 error of the calling thread, cleared.
long TakeLastError() {
  const DWORD error = GetLastError();
  SetLastError(0);
  return static_cast<long>(error);
}

void CountDisplayUser(int delta) { g_live_connections.fetch_add(delta); }

int LiveDisplayUsers() { return g_live_connections.load(); }

// ---- the source --------------------------------------------------------------

namespace {

class GdiSource final : public ScreenSource {
 public:
  GdiSource() { CountDisplayUser(1); }
  ~GdiSource() override {
    DestroyPointerIcon(&cursor_);
    CountDisplayUser(-1);
  }

  bool Open(unsigned long window, bool client, long* error) {
    window_ = window;
    client_ = client;
    root_ = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(GetDesktopWindow()));
    target_ = CaptureTargetWindow(window, client);
    if (target_ == 0) {
      *error = ERROR_INVALID_WINDOW_HANDLE;
      return false;
    }
    virtual_width_ = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    virtual_height_ = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    return true;
  }

  unsigned long root() const override { return root_; }
  unsigned long target() const override { return target_; }
  bool is_screen() const override { return window_ == 0; }
  int virtual_width() const override { return virtual_width_; }
  int virtual_height() const override { return virtual_height_; }
  // Frames are always 32-bit DIBs (GDI converts from whatever the screen
  // has), so the picture is BGRA at every screen depth.
  int depth() const override { return 24; }
  int bits_per_pixel() const override { return 32; }

  bool TargetRect(ScreenRect* rect) override {
    if (window_ == 0) {
      *rect = ScreenRect{0, 0, virtual_width_, virtual_height_};
      return true;
    }
    return WindowRectOnScreen(target_, !client_, rect);
  }

  bool Pointer(const CursorImage** image, int* root_x, int* root_y) override {
    CURSORINFO info{};
    info.cbSize = sizeof info;
    if (!GetCursorInfo(&info)) return false;
    *root_x = info.ptScreenPos.x;
    *root_y = info.ptScreenPos.y;
    if (!(info.flags & CURSOR_SHOWING) || !info.hCursor) {
      // A hidden pointer: an empty picture, nothing to draw.
      static const CursorImage kNone;
      *image = &kNone;
      return true;
    }
    const auto serial = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(info.hCursor));
    if (!have_cursor_ || serial != cursor_serial_) {
      DestroyPointerIcon(&cursor_);
      have_cursor_ = false;
      if (!ConvertCursor(info.hCursor, &cursor_)) return false;
      cursor_serial_ = serial;
      have_cursor_ = true;
    }
    *image = &cursor_;
    return true;
  }
  unsigned long pointer_serial() const override { return cursor_serial_; }

  // The desktop does not go away under a running program.
  bool Lost() const override { return false; }
  long TakeError() override { return TakeLastError(); }

 private:
  unsigned long window_ = 0;
  unsigned long root_ = 0;
  unsigned long target_ = 0;
  bool client_ = false;
  int virtual_width_ = 0;
  int virtual_height_ = 0;
  unsigned long cursor_serial_ = 0;
  bool have_cursor_ = false;
  CursorImage cursor_;
};

// ---- the frame image: a DIB section ------------------------------------------

// Frames are copied out of the DIB section: there is no pool to lend from,
// and GDI reports no changes, so every frame is read whole.
class GdiFrameImage final : public FrameImage {
 public:
  GdiFrameImage(ScreenSource& source, int width, int height)
      : source_(source), width_(width), height_(height) {}

  bool Create() { return surface_.Create(width_, height_); }

  void EnablePool(int, size_t) override {}
  bool Grab(int x, int y, long* error) override {
    *error = 0;
    SetLastError(0);
    const bool ok = GrabClipped(x, y);
    if (!ok) *error = source_.TakeError();
    return ok;
  }
  bool TrackChanges() override { return false; }
  bool tracking() const override { return false; }
  bool GrabChanges(int x, int y, bool* changed, long* error) override {
    if (changed) *changed = true;
    return Grab(x, y, error);
  }
  bool NewPicture(long*) override { return true; }

  uint8_t* bits() const override { return surface_.bits; }
  ImageTarget target() override {
    ImageTarget target{bits(), width_, height_, bytes_per_line()};
    target.system_dc = reinterpret_cast<uintptr_t>(surface_.dc);
    return target;
  }
  LentFrame* TakeFrame() override { return nullptr; }
  int PoolSegments() const override { return 0; }

  int width() const override { return width_; }
  int height() const override { return height_; }
  int bytes_per_line() const override { return width_ * 4; }
  int bits_per_pixel() const override { return 32; }
  bool shared() const override { return false; }

 private:
  bool GrabClipped(int x, int y) {
    const int x0 = std::max(x, 0);
    const int y0 = std::max(y, 0);
    const int x1 = std::min(x + width_, source_.virtual_width());
    const int y1 = std::min(y + height_, source_.virtual_height());
    const bool inside = x0 == x && y0 == y && x1 == x + width_ && y1 == y + height_;
    // Whatever lies outside the screen comes out black.
    if (!inside) std::memset(bits(), 0, static_cast<size_t>(bytes_per_line()) * static_cast<size_t>(height_));
    if (x1 <= x0 || y1 <= y0) return true;
    HDC screen = GetDC(nullptr);
    if (!screen) return false;
    const BOOL ok =
        BitBlt(surface_.dc, x0 - x, y0 - y, x1 - x0, y1 - y0, screen, x0, y0, SRCCOPY | CAPTUREBLT);
    ReleaseDC(nullptr, screen);
    GdiFlush();
    return ok != 0;
  }

  ScreenSource& source_;
  int width_;
  int height_;
  DibSurface surface_;
};

}  // namespace

std::unique_ptr<ScreenSource> ScreenSource::Open(unsigned long window, bool client, long* error) {
  *error = 0;
  // The desktop is there whenever the process has a window station.
  if (!GetDesktopWindow()) return nullptr;
  auto source = std::make_unique<GdiSource>();
  if (!source->Open(window, client, error)) return nullptr;
  return source;
}

int ScreenSource::LiveConnections() { return LiveDisplayUsers(); }

std::unique_ptr<FrameImage> FrameImage::Create(ScreenSource& source, int width, int height, long* error) {
  *error = 0;
  auto image = std::make_unique<GdiFrameImage>(source, width, height);
  if (!image->Create()) {
    *error = static_cast<long>(GetLastError());
    return nullptr;
  }
  return image;
}

}  // namespace quorvane::platform
