#include "ui/run_gui.h"

#include <QApplication>
#include <QWidget>

namespace quorvane::ui {

int RunGui(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvane");
  QWidget window;
  window.setWindowTitle("Quorvane");
  window.resize(663, 465);
  window.show();
  return QApplication::exec();
}

}  // namespace quorvane::ui
