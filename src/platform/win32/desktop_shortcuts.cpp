// Windows binds no shortcuts for programs: RegisterHotKey (SystemHotKeys)
// serves there.
#include "platform/desktop_shortcuts.h"

namespace quorvane::platform {

std::string ShortcutTrigger(uint16_t, uint16_t) { return {}; }

bool DesktopShortcuts::Offered() { return false; }

std::unique_ptr<DesktopShortcuts> DesktopShortcuts::Bind(std::vector<GlobalShortcut>, Bound, Activated) {
  return nullptr;
}

}  // namespace quorvane::platform
