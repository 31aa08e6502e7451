// The ring around the recorded area on Windows: a layered, click-through,
// topmost tool window cut to a ring by its window region. A thread of its
// own creates the window and runs its messages, so the capture threads that
// move and recolour it never wait for a thread that does not pump.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/frame_window.h"
#include "platform/win32/window_geometry.h"

namespace quorvane::platform {

namespace {

std::atomic<int> g_live_frames{0};
constexpr wchar_t kClassName[] = L"QuorvaneFrameRing";

COLORREF ToColorRef(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

namespace {

// The window and the thread that owns it and runs its messages.
struct Ring {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable ready;
  bool started = false;
  HWND hwnd = nullptr;
  std::atomic<uint32_t> color{0};

  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Ring*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
      case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        break;
      }
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (self) {
          HBRUSH brush = CreateSolidBrush(ToColorRef(self->color.load()));
          RECT r;
          GetClientRect(hwnd, &r);
          FillRect(dc, &r, brush);
          DeleteObject(brush);
        }
        EndPaint(hwnd, &ps);
        return 0;
      }
      case WM_NCHITTEST:
        return HTTRANSPARENT;
      case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      default:
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  void Run(ScreenRect outer, int border) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);  // fails harmlessly when a ring registered it before
    HWND window = CreateWindowExW(
        WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kClassName,
        L"", WS_POPUP, outer.x, outer.y, outer.width, outer.height, nullptr, nullptr, instance, this);
    if (window) {
      SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
      // Only the ring exists: the outer rectangle less the inner one.
      HRGN ring = CreateRectRgn(0, 0, outer.width, outer.height);
      HRGN hole = CreateRectRgn(border, border, outer.width - border, outer.height - border);
      CombineRgn(ring, ring, hole, RGN_DIFF);
      DeleteObject(hole);
      SetWindowRgn(window, ring, FALSE);  // the window owns the region now
      ShowWindow(window, SW_SHOWNOACTIVATE);
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      hwnd = window;
      started = true;
    }
    ready.notify_all();
    if (!window) return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
};

class Win32FrameWindow final : public FrameWindow {
 public:
  Win32FrameWindow() { CountDisplayUser(1); }
  ~Win32FrameWindow() override {
    if (ring_.thread.joinable()) {
      if (ring_.hwnd) {
        PostMessageW(ring_.hwnd, WM_CLOSE, 0, 0);
        g_live_frames.fetch_sub(1);
      }
      ring_.thread.join();
    }
    CountDisplayUser(-1);
  }

  bool Create(const ScreenRect& outer, int border, uint32_t rgb) {
    Ring& n = ring_;
    n.color.store(rgb);
    n.thread = std::thread([&n, outer, border] { n.Run(outer, border); });
    std::unique_lock<std::mutex> lock(n.mutex);
    n.ready.wait(lock, [&n] { return n.started; });
    if (!n.hwnd) {
      lock.unlock();
      n.thread.join();
      return false;
    }
    left_ = outer.x;
    top_ = outer.y;
    g_live_frames.fetch_add(1);
    return true;
  }

  unsigned long id() const override {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(ring_.hwnd));
  }
  int left() const override { return left_; }
  int top() const override { return top_; }
  bool Lost() const override { return false; }

  void MoveAndRaise(int x, int y) override {
    SetWindowPos(ring_.hwnd, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
    left_ = x;
    top_ = y;
  }

  void Raise() override {
    SetWindowPos(ring_.hwnd, HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
  }

  void SetColor(uint32_t rgb) override {
    ring_.color.store(rgb);
    InvalidateRect(ring_.hwnd, nullptr, TRUE);
  }

  unsigned long TargetWindow(unsigned long window, bool client) override {
    return CaptureTargetWindow(window, client);
  }
  bool WindowRect(unsigned long window, bool with_border, ScreenRect* rect) override {
    return WindowRectOnScreen(window, with_border, rect);
  }

 private:
  Ring ring_;
  int left_ = 0;
  int top_ = 0;
};

}  // namespace

int FrameWindow::LiveCount() { return g_live_frames.load(); }

std::unique_ptr<FrameWindow> FrameWindow::Create(const ScreenRect& outer, int border, uint32_t rgb) {
  // The desktop is there whenever the process has a window station.
  if (!GetDesktopWindow()) return nullptr;
  auto frame = std::make_unique<Win32FrameWindow>();
  if (!frame->Create(outer, border, rgb)) return nullptr;
  return frame;
}

}  // namespace quorvane::platform
