#pragma once
// The two global hotkeys (start/pause and stop), registered for the main
// window. The owner sets onStartPause and onStop, which run on the GUI thread
// when a hotkey is pressed in any application.

#include <cstdint>
#include <functional>

class QWidget;

namespace quorvane::ui {

class GlobalHotKeys {
 public:
  explicit GlobalHotKeys(QWidget* owner);
  ~GlobalHotKeys();
  GlobalHotKeys(const GlobalHotKeys&) = delete;
  GlobalHotKeys& operator=(const GlobalHotKeys&) = delete;

  // Start-up registration of both boxes' values; shows the conflict messages.
  void RegisterAtStartup(uint16_t hotkey1, uint16_t hotkey2);
  // A box's value changed by the user (entry 0 start/pause, 1 stop).
  void Change(int entry, uint16_t value);
  // Unregisters both and releases their atoms (main window closing).
  void ReleaseAll();

  std::function<void()> onStartPause;
  std::function<void()> onStop;  // the application is restored afterwards

 private:
  QWidget* owner_;
};

}  // namespace quorvane::ui
