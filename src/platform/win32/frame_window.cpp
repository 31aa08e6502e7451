// The ring around the recorded area on Windows: a layered, click-through,
// topmost tool window cut to a ring by its window region. A thread of its
// own creates the window and runs its messages, so the capture threads that
// move and recolour it never wait for a thread that does not pump.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/x11/x11_frame_window.h"

namespace quorvane::platform {

namespace {

std::atomic<int> g_live_frames{0};
constexpr wchar_t kClassName[] = L"QuorvaneFrameRing";

COLORREF ToColorRef(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

struct X11FrameWindow::Native {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable ready;
  bool started = false;
  HWND hwnd = nullptr;
  std::atomic<uint32_t> color{0};

  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Native*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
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

int X11FrameWindow::LiveCount() { return g_live_frames.load(); }

unsigned long X11FrameWindow::PixelOf(uint32_t rgb) const { return rgb; }

std::unique_ptr<X11FrameWindow> X11FrameWindow::Create(const ScreenRect& outer, int border, uint32_t rgb) {
  std::unique_ptr<X11FrameWindow> frame(new X11FrameWindow());
  frame->connection_ = X11Connection::Open();
  if (!frame->connection_) return nullptr;
  frame->native_ = std::make_unique<Native>();
  Native& n = *frame->native_;
  n.color.store(rgb);
  n.thread = std::thread([&n, outer, border] { n.Run(outer, border); });
  std::unique_lock<std::mutex> lock(n.mutex);
  n.ready.wait(lock, [&n] { return n.started; });
  if (!n.hwnd) {
    lock.unlock();
    n.thread.join();
    return nullptr;
  }
  frame->window_ = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(n.hwnd));
  frame->left_ = outer.x;
  frame->top_ = outer.y;
  g_live_frames.fetch_add(1);
  return frame;
}

X11FrameWindow::~X11FrameWindow() {
  if (!native_ || !native_->thread.joinable()) return;
  if (native_->hwnd) {
    PostMessageW(native_->hwnd, WM_CLOSE, 0, 0);
    g_live_frames.fetch_sub(1);
  }
  native_->thread.join();
}

void X11FrameWindow::MoveAndRaise(int x, int y) {
  SetWindowPos(native_->hwnd, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
  left_ = x;
  top_ = y;
}

void X11FrameWindow::Raise() {
  SetWindowPos(native_->hwnd, HWND_TOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
}

void X11FrameWindow::SetColor(uint32_t rgb) {
  native_->color.store(rgb);
  InvalidateRect(native_->hwnd, nullptr, TRUE);
}

}  // namespace quorvane::platform
