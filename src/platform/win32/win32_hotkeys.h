#pragma once
// System-wide hotkeys on Windows: RegisterHotKey on a message-only window
// that a thread of this class owns and whose message loop hands each
// WM_HOTKEY to the callback. The destructor unregisters every combination
// still registered and joins the thread.

#include <cstdint>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "platform/system_hotkeys.h"

struct HWND__;

namespace quorvane::platform {

class Win32HotKeys final : public SystemHotKeys {
 public:
  explicit Win32HotKeys(Callback on_hotkey);
  ~Win32HotKeys() override;

  // False when the window or its thread could not be made.
  bool connected() const override { return window_ != nullptr; }

  // False when the combination is registered here already or another
  // program holds it.
  bool Register(int id, uint16_t modifiers, uint16_t virtual_key) override;
  bool Unregister(int id) override;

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
