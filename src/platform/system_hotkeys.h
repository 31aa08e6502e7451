#pragma once
// System-wide hotkeys, implemented once per system: grabbed on the X
// server's root window on X11, RegisterHotKey on a window of their own on
// Windows. Each press of a registered combination is handed to a callback on
// the hotkeys' own thread (the owner moves it to its GUI thread). A
// combination that another program, or this one, already holds cannot be
// registered. The ids are normally atoms (atom_table.h). Destroying the
// object releases every combination and joins its thread.

#include <cstdint>
#include <functional>
#include <memory>

namespace quorvane::platform {

class SystemHotKeys {
 public:
  // Called with the registration's modifier flags (1 Alt, 2 Ctrl, 4 Shift)
  // and virtual key on each press of a registered combination.
  using Callback = std::function<void(uint16_t modifiers, uint16_t virtual_key)>;

  static std::unique_ptr<SystemHotKeys> Create(Callback on_hotkey);
  virtual ~SystemHotKeys() = default;
  SystemHotKeys(const SystemHotKeys&) = delete;
  SystemHotKeys& operator=(const SystemHotKeys&) = delete;

  // False when the system's hotkeys cannot be reached (no display).
  virtual bool connected() const = 0;

  // False when the key has no key on this system, the combination is
  // registered here already, or another program holds it.
  virtual bool Register(int id, uint16_t modifiers, uint16_t virtual_key) = 0;
  // Removes the registrations with this id; false when there was none.
  virtual bool Unregister(int id) = 0;

 protected:
  SystemHotKeys() = default;
};

}  // namespace quorvane::platform
