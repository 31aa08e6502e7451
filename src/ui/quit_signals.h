#pragma once
// SIGTERM, SIGHUP and SIGINT as a Qt signal: the process is asked to end (a
// kill request, the terminal or session going away), and the window program
// stops its recording and closes the file before it exits. The handler only
// writes a byte to a socket pair; the event loop reads it and emits
// quitRequested() on the main thread.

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
