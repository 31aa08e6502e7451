#include "ui/run_gui.h"

#include <QApplication>

#include "app/pub.h"
#include "ui/app_windows.h"

namespace quorvane::ui {

int RunGui(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvane"));
  QApplication::setApplicationDisplayName(QStringLiteral("Quorvane"));
  // The application ends when the main window closes, whatever else is open.
  QApplication::setQuitOnLastWindowClosed(false);
  app::InitPub();
  int status = 0;
  {
    AppWindows windows(app::State(), app::IniFile());
    QObject::connect(windows.Form1(), &TForm1::applicationEnding, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    windows.Form1()->show();
    status = QApplication::exec();
  }  // the windows go here, the last created first, while pub still holds the settings file
  return status;
}

}  // namespace quorvane::ui
