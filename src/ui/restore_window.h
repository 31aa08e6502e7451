#pragma once
// Brings the application's window back when it is minimised (as it is while
// recording): after the stop hotkey and after a recording that ended by itself.

class QWidget;

namespace quorvane::ui {

// Restores and activates the top-level window of `widget` when it is
// minimised; does nothing otherwise.
void RestoreMinimised(QWidget* widget);

}  // namespace quorvane::ui
