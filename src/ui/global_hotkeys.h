#pragma once
// The two global hotkeys (start/pause and stop), registered for the main
// window. The owner sets onStartPause and onStop, which run on the GUI thread
// when a hotkey is pressed in any application.
//
// The entries' rules (atoms, shared combinations, a value with modifiers only)
// are recording::HotKeyRegistrations'; this class wires them to the window.
// Start-up registration and later changes show a conflict message when the
// combination is held by another program or by the other entry; the program
// goes on either way.
//
// On a Wayland desktop with a GlobalShortcuts portal the two actions are
// bound there instead, the boxes' values as their preferred triggers (the
// desktop has the last word on the keys), and its presses run the same two
// actions.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <QString>

#include "recording/hotkey_registrations.h"

class QObject;
class QWidget;

namespace quorvane::platform {
class DesktopShortcuts;
class SystemHotKeys;
}  // namespace quorvane::platform

namespace quorvane::ui {

class GlobalHotKeys {
 public:
  using Entry = recording::HotKeyRegistrations::Entry;

  explicit GlobalHotKeys(QWidget* owner);
  ~GlobalHotKeys();
  GlobalHotKeys(const GlobalHotKeys&) = delete;
  GlobalHotKeys& operator=(const GlobalHotKeys&) = delete;

  // Start-up registration of both boxes' values; shows the conflict messages.
  void RegisterAtStartup(uint16_t hotkey1, uint16_t hotkey2);
  // A box's value changed by the user (entry 0 start/pause, 1 stop). Returns
  // true when the new combination was registered; the input focus then moves
  // to the owner's save-folder box ("sEdit1") when it has one.
  bool Change(int entry, uint16_t value);
  // Unregisters both and releases their atoms, or ends the portal's
  // session (main window closing).
  void ReleaseAll();

  // Binds both values through the desktop's GlobalShortcuts portal instead of
  // the X server; from then on Change rebinds there. `failed` runs on the
  // GUI thread with the portal's message when it does not bind them.
  void BindThroughPortal(uint16_t hotkey1, uint16_t hotkey2, std::function<void(const QString&)> failed);
  bool through_portal() const { return portal_ != nullptr; }

  // The portal's ids of the two actions.
  static constexpr char kStartPauseId[] = "start-pause";
  static constexpr char kStopId[] = "stop";

  // A registered combination was pressed: start/pause for entry 0's, stop
  // (then the minimised application is restored) for entry 1's.
  void WMHotKey(uint16_t modifiers, uint16_t virtual_key);

  const Entry& entry(int index) const;

  std::function<void()> onStartPause;
  std::function<void()> onStop;  // the application is restored afterwards

 private:
  void StartPortal();
  void PortalActivated(const std::string& id);

  QWidget* owner_;
  std::unique_ptr<QObject> receiver_;  // hands presses to the GUI thread
  std::unique_ptr<platform::SystemHotKeys> keys_;
  std::unique_ptr<recording::HotKeyRegistrations> registrations_;  // the rules of the two entries
  std::array<uint16_t, 2> portal_values_{};
  std::function<void(const QString&)> portal_failed_;
  std::unique_ptr<platform::DesktopShortcuts> portal_;
};

}  // namespace quorvane::ui
