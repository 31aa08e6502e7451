#pragma once
// System-wide hotkeys on X11; their ids are atoms (atom_table.h).
//
// X11HotKeys grabs key combinations on the root window through a Display
// connection of its own, also with NumLock and CapsLock held, and runs a
// thread that waits for the grabbed key presses and hands each one to a
// callback (on that thread; the owner moves it to its GUI thread). A
// combination that another X client already holds, or that is already
// registered here, cannot be registered.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/atom_table.h"
#include "platform/system_hotkeys.h"

typedef struct _XDisplay Display;

namespace quorvane::platform {

// The X keysym for a Windows-numbered virtual-key code; 0 when it has none.
unsigned long VirtualKeyToKeysym(uint16_t virtual_key);

class X11HotKeys final : public SystemHotKeys {
 public:
  explicit X11HotKeys(Callback on_hotkey);
  ~X11HotKeys() override;

  bool connected() const override { return display_ != nullptr; }

  // False when the key has no X key, the combination is registered here
  // already, or another client holds it.
  bool Register(int id, uint16_t modifiers, uint16_t virtual_key) override;
  bool Unregister(int id) override;

 private:
  struct Registration {
    int id;
    uint16_t modifiers;
    uint16_t virtual_key;
    unsigned int keycode;
    unsigned int mask;
  };

  unsigned int MaskOf(uint16_t modifiers) const;
  void Grab(const Registration& r, bool grab);
  void Wake();
  void Run();

  Callback on_hotkey_;
  Display* display_ = nullptr;
  unsigned int numlock_mask_ = 0;
  int wake_pipe_[2] = {-1, -1};
  std::mutex mutex_;  // the display and the registrations
  std::vector<Registration> registrations_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace quorvane::platform
