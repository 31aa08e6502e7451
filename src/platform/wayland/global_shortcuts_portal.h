#pragma once
// Global hotkeys on a Wayland desktop, through its GlobalShortcuts portal
// (org.freedesktop.portal.GlobalShortcuts on the session bus): a session is
// created, the program's shortcuts are bound with their preferred triggers
// (the desktop may show the user a dialog and decide the keys), and each
// press of one arrives as an Activated signal naming its id.
//
// Everything runs on a thread of its own with a private main context, so a
// dialog of the desktop never holds the caller up. The object's destructor
// stops that thread (joined) and closes the session.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::platform {

struct GlobalShortcut {
  std::string id;           // the name Activated reports
  std::string description;  // shown to the user by the desktop
  std::string trigger;      // preferred trigger ("ALT+F1"); empty: none
};

// The trigger text the shortcuts convention uses for a hot-key combination
// (modifier flags 1 Alt, 2 Ctrl, 4 Shift; a Windows-numbered virtual key):
// "CTRL+SHIFT+ALT+F1". Empty when the key has no name.
std::string ShortcutTrigger(uint16_t modifiers, uint16_t virtual_key);

class GlobalShortcutsPortal {
 public:
  // Once: true when the shortcuts were bound, else false with a message.
  using Bound = std::function<void(bool ok, const std::string& message)>;
  // Each activation, with the shortcut's id.
  using Activated = std::function<void(const std::string& id)>;

  // Starts binding `shortcuts`; both callbacks run on the portal thread.
  GlobalShortcutsPortal(std::vector<GlobalShortcut> shortcuts, Bound bound, Activated activated);
  ~GlobalShortcutsPortal();
  GlobalShortcutsPortal(const GlobalShortcutsPortal&) = delete;
  GlobalShortcutsPortal& operator=(const GlobalShortcutsPortal&) = delete;

 private:
  struct Loop;
  void Run();

  std::vector<GlobalShortcut> shortcuts_;
  Bound bound_;
  Activated activated_;
  std::atomic<bool> stop_{false};
  std::unique_ptr<Loop> loop_;
  std::thread thread_;
};

}  // namespace quorvane::platform
