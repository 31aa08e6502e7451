// The desktop's shortcuts on Linux: the GlobalShortcuts portal.
#include "platform/desktop_shortcuts.h"

#include <utility>

#include "platform/wayland/desktop_portal.h"
#include "platform/wayland/global_shortcuts_portal.h"

namespace quorvane::platform {
namespace {

// Holds the portal by value, so destroying this object joins the portal thread and closes the
// session.
class PortalShortcuts final : public DesktopShortcuts {
 public:
  PortalShortcuts(std::vector<GlobalShortcut> shortcuts, Bound bound, Activated activated)
      : portal_(std::move(shortcuts), std::move(bound), std::move(activated)) {}

 private:
  GlobalShortcutsPortal portal_;
};

}  // namespace

// Asks the bus anew on each call and blocks until the reply or the timeout.
bool DesktopShortcuts::Offered() { return DesktopPortalOffers(kGlobalShortcutsInterface); }

// Returns without waiting for the desktop's answer; that comes through `bound` on the portal
// thread, possibly before the caller has the pointer.
std::unique_ptr<DesktopShortcuts> DesktopShortcuts::Bind(std::vector<GlobalShortcut> shortcuts, Bound bound,
                                                         Activated activated) {
  return std::make_unique<PortalShortcuts>(std::move(shortcuts), std::move(bound), std::move(activated));
}

}  // namespace quorvane::platform
