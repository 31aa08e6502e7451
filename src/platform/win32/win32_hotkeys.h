#pragma once
// System-wide hotkeys on Windows, with the interface of X11HotKeys
// (x11_hotkeys.h): RegisterHotKey on a message-only window that a thread of
// this class owns and whose message loop hands each WM_HOTKEY to a callback
// (on that thread; the owner moves it to its GUI thread). The ids are
// normally atoms of GlobalAtoms(). A combination that another program (or
// this one) already holds cannot be registered. The destructor unregisters
// every combination still registered and joins the thread.

#include <cstdint>
#include <functional>
#include <future>
#include <thread>
#include <vector>

struct HWND__;

namespace quorvane::platform {

class Win32HotKeys {
 public:
  // Called with the registration's modifier flags (1 Alt, 2 Ctrl, 4 Shift)
  // and virtual key on each press of a registered combination.
  using Callback = std::function<void(uint16_t modifiers, uint16_t virtual_key)>;

  explicit Win32HotKeys(Callback on_hotkey);
  ~Win32HotKeys();
  Win32HotKeys(const Win32HotKeys&) = delete;
  Win32HotKeys& operator=(const Win32HotKeys&) = delete;

  // False when the window or its thread could not be made.
  bool connected() const { return window_ != nullptr; }

  // False when the combination is registered here already or another
  // program holds it.
  bool Register(int id, uint16_t modifiers, uint16_t virtual_key);
  // Removes the registrations with this id; false when there was none.
  bool Unregister(int id);

 private:
  friend struct Win32HotKeysWindow;
  struct Registration {
    int id;         // the caller's id
    int native_id;  // the id RegisterHotKey has: one per registration
    uint16_t modifiers;
    uint16_t virtual_key;
  };

  void Run(std::promise<HWND__*>* made);
  // The message-only window's handler, on the thread of this class.
  bool Handle(HWND__* window, unsigned message, uintptr_t wparam, intptr_t lparam, intptr_t* result);

  Callback on_hotkey_;
  HWND__* window_ = nullptr;
  // Touched only on the window's thread.
  std::vector<Registration> registrations_;
  int next_native_id_ = 1;
  std::thread thread_;
};

}  // namespace quorvane::platform
