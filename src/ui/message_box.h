#pragma once
// Plain message boxes with an OK button, the way the program reports user
// facing problems. Every window shows its messages through ShowMessage, so a
// test can replace the box by a recorder with SetMessageBoxHandler and check
// the texts without a modal dialog blocking it.

#include <functional>

#include <QString>

class QWidget;

namespace quorvane::ui {

using MessageBoxHandler = std::function<void(QWidget* parent, const QString& text)>;

// Shows `text` in a plain modal message box (or hands it to the installed
// handler) and returns once it has been dismissed.
void ShowMessage(QWidget* parent, const QString& text);

// Installs a handler in place of the real box; an empty handler restores it.
void SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace quorvane::ui
