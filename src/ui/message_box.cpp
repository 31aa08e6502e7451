/*
 * Messages go to one process-wide handler slot, or to a modal box while that slot is empty.
 */
#include "ui/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace quorvane::ui {

namespace {
MessageBoxHandler& Handler() {
  // Constructed on first call, so even another file's static initialiser can install a handler.
  static MessageBoxHandler handler;
  return handler;
}
}  // namespace

void ShowMessage(QWidget* parent, const QString& text) {
  if (Handler()) {
    Handler()(parent, text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, parent);
  box.exec();
}

void SetMessageBoxHandler(MessageBoxHandler handler) { Handler() = std::move(handler); }

}  // namespace quorvane::ui
