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

#include "platform/desktop_shortcuts.h"

namespace quorvane::platform {

class GlobalShortcutsPortal {
 public:
  using Bound = DesktopShortcuts::Bound;
  using Activated = DesktopShortcuts::Activated;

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
