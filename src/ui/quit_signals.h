#pragma once
// The process is asked to end (a kill request, the terminal or session going
// away), as a Qt signal: the window program stops its recording and closes the
// file before it exits. On Linux, SIGTERM, SIGHUP and SIGINT: the handler only
// writes a byte to a socket pair; the event loop reads it and emits
// quitRequested() on the main thread. On Windows, the console's Ctrl+C,
// Ctrl+Break and close events when the windows were started from a console
// (the session's end comes to the windows themselves, through Qt).

#include <QObject>

class QSocketNotifier;

namespace quorvane::ui {

class QuitSignals : public QObject {
  Q_OBJECT
 public:
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 signals:
  void quitRequested();

 private:
  void Read();
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quorvane::ui
