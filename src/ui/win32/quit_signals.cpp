#include "ui/quit_signals.h"

#include <windows.h>

#include <atomic>

#include <QMetaObject>

namespace quorvane::ui {

namespace {

std::atomic<QuitSignals*> g_current{nullptr};
// Set once the windows have closed (the recording's file is finished).
HANDLE g_closed = nullptr;

// Runs on a thread the console starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD type) {
  QuitSignals* self = g_current.load();
  if (self == nullptr) return FALSE;
  QMetaObject::invokeMethod(
      self, [self] { emit self->quitRequested(); }, Qt::QueuedConnection);
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
  // The console closes, or the user logs off or the system shuts down:
  // Windows ends the process as soon as this returns (or after about five
  // seconds), so wait here for the windows to close and finish the file.
  if (g_closed != nullptr) WaitForSingleObject(g_closed, 4500);
  return TRUE;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  g_closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_current.store(this);
  SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

QuitSignals::~QuitSignals() {
  g_current.store(nullptr);
  if (g_closed != nullptr) SetEvent(g_closed);
  SetConsoleCtrlHandler(&OnConsoleEvent, FALSE);
  // The handle stays open: a handler thread may still be waiting on it.
}

void QuitSignals::Read() {}

}  // namespace quorvane::ui
