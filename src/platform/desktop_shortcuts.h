#pragma once
// Global shortcuts that the desktop binds for the program, where programs may
// not grab keys themselves (a Wayland desktop, through its GlobalShortcuts
// portal): the program names its actions with preferred triggers, the desktop
// decides the keys (it may ask the user), and each press arrives with the
// action's id. Where the desktop binds none (Windows, a desktop without the
// portal), Offered is false and Bind gives null.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvane::platform {

struct GlobalShortcut {
  std::string id;           // the name an activation reports
  std::string description;  // shown to the user by the desktop
  std::string trigger;      // preferred trigger ("ALT+F1"); empty: none
};

// The trigger text the shortcuts convention uses for a hot-key combination
// (modifier flags 1 Alt, 2 Ctrl, 4 Shift; a Windows-numbered virtual key):
// "CTRL+SHIFT+ALT+F1". Empty when the key has no name, and where the desktop
// binds no shortcuts.
std::string ShortcutTrigger(uint16_t modifiers, uint16_t virtual_key);

class DesktopShortcuts {
 public:
  // Once: true when the shortcuts were bound, else false with a message.
  using Bound = std::function<void(bool ok, const std::string& message)>;
  // Each activation, with the shortcut's id.
  using Activated = std::function<void(const std::string& id)>;

  // Whether the desktop binds global shortcuts for programs (asks it, for a
  // short time at most).
  static bool Offered();
  // Starts binding `shortcuts`; both callbacks run on a thread of the
  // binding's own. Null where the desktop binds none. Destroying the object
  // ends the binding (its thread joined).
  static std::unique_ptr<DesktopShortcuts> Bind(std::vector<GlobalShortcut> shortcuts, Bound bound,
                                                Activated activated);
  virtual ~DesktopShortcuts() = default;
  DesktopShortcuts(const DesktopShortcuts&) = delete;
  DesktopShortcuts& operator=(const DesktopShortcuts&) = delete;

 protected:
  DesktopShortcuts() = default;
};

}  // namespace quorvane::platform
