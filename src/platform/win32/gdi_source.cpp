// The screen source on Windows, behind the same interface as on X11
// (x11_source.h, x11_connection.h, x11_window_geometry.h), so the capture
// layer is the same on both systems: the screen's device context copied with
// BitBlt into a 32-bit top-down DIB section, the pointer from
// GetCursorInfo/CopyIcon/GetIconInfo (drawn by DrawIcon into the DIB's DC,
// draw_icon_slot.cpp), window rectangles from the window manager. Window ids
// are HWND values; the "connection" is only the error record (the thread's
// last Win32 error), since GDI needs no connection.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_shm_pool.h"
#include "platform/x11/x11_source.h"
#include "platform/x11/x11_window_geometry.h"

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

// ---- the connection: only the error record ---------------------------------

class XErrorTrap {};

X11Connection::X11Connection(Display* d) : display_(d) { g_live_connections.fetch_add(1); }

X11Connection::~X11Connection() { g_live_connections.fetch_sub(1); }

std::unique_ptr<X11Connection> X11Connection::Open() {
  // The desktop is there whenever the process has a window station.
  if (!GetDesktopWindow()) return nullptr;
  return std::unique_ptr<X11Connection>(new X11Connection(nullptr));
}

int X11Connection::LiveCount() { return g_live_connections.load(); }

long X11Connection::SyncAndTakeError() {
  const DWORD error = GetLastError();
  SetLastError(0);
  return static_cast<long>(error);
}

// ---- window geometry --------------------------------------------------------

unsigned long FrameOfWindow(Display*, unsigned long window) {
  HWND root = GetAncestor(ToHwnd(window), GA_ROOT);
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(root));
}

bool WindowRectOnScreen(Display*, unsigned long window, bool with_border, ScreenRect* rect) {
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

unsigned long CaptureTargetWindow(Display*, unsigned long window, bool client) {
  if (window == 0) return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(GetDesktopWindow()));
  if (!IsWindow(ToHwnd(window))) return 0;
  // The client area is the window's own; the whole window is its top-level
  // ancestor with the frame, as the window manager draws it.
  return client ? window : FrameOfWindow(nullptr, window);
}

// ---- the source --------------------------------------------------------------

std::unique_ptr<X11Source> X11Source::Open(unsigned long window, bool client, long* x_error) {
  *x_error = 0;
  std::unique_ptr<X11Source> source(new X11Source());
  source->connection_ = X11Connection::Open();
  if (!source->connection_) return nullptr;
  source->window_ = window;
  source->client_ = client;
  source->root_ = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(GetDesktopWindow()));
  source->target_ = CaptureTargetWindow(nullptr, window, client);
  if (source->target_ == 0) {
    *x_error = ERROR_INVALID_WINDOW_HANDLE;
    return nullptr;
  }
  source->virtual_width_ = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  source->virtual_height_ = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  // Frames are always 32-bit DIBs (GDI converts from whatever the screen
  // has), so the picture is BGRA at every screen depth.
  source->depth_ = 24;
  source->bits_per_pixel_ = 32;
  source->has_xfixes_ = true;
  return source;
}

X11Source::~X11Source() { DestroyPointerIcon(&cursor_); }

bool X11Source::TargetRect(ScreenRect* rect) {
  if (window_ == 0) {
    *rect = ScreenRect{0, 0, virtual_width_, virtual_height_};
    return true;
  }
  return WindowRectOnScreen(nullptr, target_, !client_, rect);
}

bool X11Source::Pointer(const CursorImage** image, int* root_x, int* root_y) {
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

// ---- the frame image: a DIB section ------------------------------------------

struct X11FrameImage::Shm {
  DibSurface surface;
};

X11FrameImage::X11FrameImage(X11Source& source) : source_(source) {}

std::unique_ptr<X11FrameImage> X11FrameImage::Create(X11Source& source, int width, int height,
                                                     long* x_error) {
  *x_error = 0;
  std::unique_ptr<X11FrameImage> img(new X11FrameImage(source));
  img->width_ = width;
  img->height_ = height;
  img->shm_ = std::make_unique<Shm>();
  if (!img->shm_->surface.Create(width, height)) {
    *x_error = static_cast<long>(GetLastError());
    return nullptr;
  }
  return img;
}

X11FrameImage::~X11FrameImage() = default;

// Frames are copied out of the DIB section; there is no pool to lend from.
void X11FrameImage::EnablePool(int, size_t) {}

// GDI reports no changes: every frame is read whole.
bool X11FrameImage::TrackChanges() { return false; }

bool X11FrameImage::GrabChanges(int x, int y, bool* changed, long* x_error) {
  if (changed) *changed = true;
  return Grab(x, y, x_error);
}

bool X11FrameImage::NewPicture(long*) { return true; }

XImage* X11FrameImage::current() const { return nullptr; }

uint8_t* X11FrameImage::bits() const { return shm_->surface.bits; }

int X11FrameImage::bytes_per_line() const { return width_ * 4; }

int X11FrameImage::bits_per_pixel() const { return 32; }

ImageTarget X11FrameImage::target() {
  ImageTarget target{bits(), width_, height_, bytes_per_line()};
  target.system_dc = reinterpret_cast<uintptr_t>(shm_->surface.dc);
  return target;
}

X11ShmPool::Segment* X11FrameImage::TakeFrame() { return nullptr; }

bool X11FrameImage::GrabClipped(XImage*, int x, int y) {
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
      BitBlt(shm_->surface.dc, x0 - x, y0 - y, x1 - x0, y1 - y0, screen, x0, y0, SRCCOPY | CAPTUREBLT);
  ReleaseDC(nullptr, screen);
  GdiFlush();
  return ok != 0;
}

bool X11FrameImage::Grab(int x, int y, long* x_error) {
  *x_error = 0;
  SetLastError(0);
  const bool ok = GrabClipped(nullptr, x, y);
  if (!ok) *x_error = source_.connection().SyncAndTakeError();
  return ok;
}

// ---- the pool: never made on Windows -----------------------------------------

struct X11ShmPool::Segment {};

void X11ShmPool::Return(Segment*) {}

uint8_t* X11ShmPool::Bits(Segment*) { return nullptr; }

XImage* X11ShmPool::Image(Segment*) { return nullptr; }

X11ShmPool::~X11ShmPool() = default;

}  // namespace quorvane::platform
