/*
 * Runs system-wide hotkeys on a thread that owns a hidden message-only window. The constructor
 * starts the thread and waits until the window exists or has failed. Register, Unregister and the
 * destructor then send private messages to that window and block until Handle has answered, so the
 * registration list needs no lock. A pressed combination arrives in the same Handle as WM_HOTKEY
 * and is passed to the callback, which therefore runs on the window's thread.
 */
#include "platform/win32/win32_hotkeys.h"

#include <windows.h>

#include <memory>
#include <system_error>
#include <utility>

namespace quorvane::platform {

namespace {

// Messages the owner's thread sends to the window, so that RegisterHotKey
// and UnregisterHotKey run on the window's own thread (they must there),
// and the registrations are only ever touched on that thread.
constexpr UINT kRegisterMessage = WM_APP + 1;    // lparam: const Registration*
constexpr UINT kUnregisterMessage = WM_APP + 2;  // wparam: the caller's id
constexpr UINT kCloseMessage = WM_APP + 3;

constexpr wchar_t kClassName[] = L"QuorvaneHotKeys";

}  // namespace

struct Win32HotKeysWindow {
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The object pointer given to CreateWindowExW is stored here; a message that comes before it
    // finds null below and gets the default handling.
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32HotKeys*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    intptr_t result = 0;
    if (self != nullptr && self->Handle(window, message, wparam, lparam, &result)) return result;
    return DefWindowProcW(window, message, wparam, lparam);
  }

  static bool RegisterClassOnce() {
    // The static local registers the class once per process and keeps the outcome, so a failure is
    // not retried. A class that already exists counts as success.
    static const bool registered = [] {
      WNDCLASSEXW c{};
      c.cbSize = sizeof c;
      c.lpfnWndProc = Procedure;
      c.hInstance = GetModuleHandleW(nullptr);
      c.lpszClassName = kClassName;
      return RegisterClassExW(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
  }
};

std::unique_ptr<SystemHotKeys> SystemHotKeys::Create(Callback on_hotkey) {
  return std::make_unique<Win32HotKeys>(std::move(on_hotkey));
}

Win32HotKeys::Win32HotKeys(Callback on_hotkey) : on_hotkey_(std::move(on_hotkey)) {
  if (!Win32HotKeysWindow::RegisterClassOnce()) return;
  std::promise<HWND> made;
  std::future<HWND> window = made.get_future();
  try {
    thread_ = std::thread([this, &made] { Run(&made); });
  } catch (const std::system_error&) {
    return;
  }
  window_ = window.get();
  // Run has returned without a loop, and the destructor skips a null window_, so the thread must
  // be joined here.
  if (window_ == nullptr) thread_.join();
}

Win32HotKeys::~Win32HotKeys() {
  if (window_ == nullptr) return;
  // Unregisters everything and ends the thread's message loop.
  SendMessageW(window_, kCloseMessage, 0, 0);
  thread_.join();
}

void Win32HotKeys::Run(std::promise<HWND>* made) {
  HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), this);
  made->set_value(window);
  if (window == nullptr) return;
  MSG msg;
  // Ends on WM_QUIT (0) and on an error (-1).
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // WM_HOTKEY is posted to the window; DispatchMessage brings it to Handle.
    DispatchMessageW(&msg);
  }
}

bool Win32HotKeys::Handle(HWND window, unsigned message, uintptr_t wparam, intptr_t lparam,
                          intptr_t* result) {
  switch (message) {
    case kRegisterMessage: {
      const auto* wanted = reinterpret_cast<const Registration*>(lparam);
      *result = 0;
      // Compares the combination, not the caller's id: the same keys under a second id are
      // refused.
      for (const Registration& other : registrations_) {
        if (other.modifiers == wanted->modifiers && other.virtual_key == wanted->virtual_key) return true;
      }
      Registration r = *wanted;
      r.native_id = next_native_id_;
      if (RegisterHotKey(window, r.native_id, r.modifiers, r.virtual_key)) {
        // Advances only on success, so an id is never reused for a later registration.
        ++next_native_id_;
        registrations_.push_back(r);
        *result = 1;
      }
      return true;
    }
    case kUnregisterMessage: {
      *result = 0;
      // One caller id may stand for several combinations; all of them go, and the result is 1 if
      // there was at least one.
      for (auto it = registrations_.begin(); it != registrations_.end();) {
        if (it->id == static_cast<int>(wparam)) {
          UnregisterHotKey(window, it->native_id);
          it = registrations_.erase(it);
          *result = 1;
        } else {
          ++it;
        }
      }
      return true;
    }
    case kCloseMessage:
      for (const Registration& r : registrations_) UnregisterHotKey(window, r.native_id);
      registrations_.clear();
      DestroyWindow(window);
      // Makes GetMessageW return 0, which lets Run end and the destructor's join finish.
      PostQuitMessage(0);
      return true;
    case WM_HOTKEY:
      for (const Registration& r : registrations_) {
        if (r.native_id == static_cast<int>(wparam)) {
          if (on_hotkey_) on_hotkey_(r.modifiers, r.virtual_key);
          // The loop must stop here: a callback that calls Register or Unregister re-enters Handle
          // on this thread and may change the vector.
          break;
        }
      }
      return true;
    default:
      return false;
  }
}

// Other modifier bits are dropped: 10 (MOD_WIN 8 + MOD_CONTROL 2) is registered as 2.
bool Win32HotKeys::Register(int id, uint16_t modifiers, uint16_t virtual_key) {
  if (window_ == nullptr || virtual_key == 0) return false;
  // Win32's modifier flags are the same bits: MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4.
  const Registration r{id, 0, static_cast<uint16_t>(modifiers & (MOD_ALT | MOD_CONTROL | MOD_SHIFT)),
                       virtual_key};
  // SendMessageW returns only after Handle is done, so a pointer to the local is enough; Handle
  // keeps its own copy.
  return SendMessageW(window_, kRegisterMessage, 0, reinterpret_cast<LPARAM>(&r)) != 0;
}

bool Win32HotKeys::Unregister(int id) {
  if (window_ == nullptr) return false;
  return SendMessageW(window_, kUnregisterMessage, static_cast<WPARAM>(id), 0) != 0;
}

}  // namespace quorvane::platform
