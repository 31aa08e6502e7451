#pragma once
// What the window tests share: one QApplication for the process, a sandbox
// that plays the program's folder (Libs/SoundTrack.dll and the settings file
// in a temporary folder), message boxes recorded instead of shown, clicks at
// a point of a window, and screenshots for docs/screenshots.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/profile_file.h"
#include "recording/shared_state.h"
#include "ui/app_windows.h"

namespace quorvane::ui::test {

// Creates the application object on first use.
void EnsureApplication();

class WindowSandbox {
 public:
  WindowSandbox();
  ~WindowSandbox();

  // The program folder, ending in "/".
  std::string AppDir() const;
  std::string IniPath() const;
  std::string SoundTrackPath() const;
  void WriteIni(const std::string& text) const;
  // Key -> value of section "cfg" as written on disk.
  std::map<std::string, std::string> ReadIni() const;

  // Creates the six windows on `state` and shows the main window.
  void Open();
  // Closes the main window (saving the settings) and destroys the windows.
  void Close();

  AppWindows& windows() { return *windows_; }
  TForm1& form1() { return *windows_->Form1(); }

  recording::SharedState state;
  std::unique_ptr<platform::ProfileFile> ini;
  std::vector<QString> messages;

 private:
  QTemporaryDir dir_;
  std::unique_ptr<AppWindows> windows_;
};

// Clicks whatever control of `window` lies at `point` (window coordinates).
// Fails the test when no control is there.
void ClickAt(QWidget* window, const QPoint& point);

// The centre of `control` in the coordinates of `window`.
QPoint CentreIn(QWidget* window, QWidget* control);

// Saves `picture` as <name> in $QUORVANE_SCREENSHOT_DIR (docs/screenshots when
// refreshing the pictures there); does nothing when that is not set.
void SaveScreenshot(const QPixmap& picture, const QString& name);

// Saves a picture of the main window (as SaveScreenshot) with its level bar
// following the test desktop's 440 Hz source, as with a live microphone:
// the window is shown for it (the bar opens no stream while hidden) and
// hidden again after.
void SaveMainWindowWithLevel(QWidget* main_window, const QString& name);

// Waits, running the event loop, until `done` holds or `seconds` passed.
bool WaitFor(const std::function<bool()>& done, int seconds);

// Runs `user` once `widget` shows, from inside whatever modal loop shows it.
void WhenShown(QWidget* widget, std::function<void()> user);

// What ffprobe (run as a black box) says of a recording's first video stream.
struct VideoProbe {
  bool ok = false;  // a codec and a positive duration were read
  QString codec;
  int width = 0;
  int height = 0;
  double duration = 0;
};
VideoProbe ProbeVideo(const QString& file);

// The recordings (mp4, avi, wmv) in `folder`, by file name.
QStringList Recordings(const QString& folder);

}  // namespace quorvane::ui::test
