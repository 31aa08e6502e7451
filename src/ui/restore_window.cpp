/*
 * Un-minimises the top-level window that holds a widget, clearing only the minimised flag so a
 * maximised window comes back maximised.
 */
#include "ui/restore_window.h"

#include <QWidget>

namespace quorvane::ui {

void RestoreMinimised(QWidget* widget) {
  QWidget* window = widget ? widget->window() : nullptr;
  if (!window || !window->isMinimized()) return;
  window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace quorvane::ui
