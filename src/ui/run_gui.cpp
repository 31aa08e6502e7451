#include "ui/run_gui.h"

#include <QApplication>
#include <QSessionManager>

#include "app/pub.h"
#include "ui/app_windows.h"
#include "ui/quit_signals.h"
#include "ui/window_language.h"

namespace quorvane::ui {

int RunGui(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvane"));
  QApplication::setApplicationDisplayName(QStringLiteral("Quorvane"));
  // The application ends when the main window closes, whatever else is open.
  QApplication::setQuitOnLastWindowClosed(false);
  UseUsersLanguage(app);
  app::InitPub();
  int status = 0;
  {
    AppWindows windows(app::State(), app::IniFile());
    QObject::connect(windows.Form1(), &TForm1::applicationEnding, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // A kill request (SIGTERM), a closed terminal (SIGHUP), Ctrl+C, the
    // session manager's request to end the session and any other quit close
    // the main window as the user would: the recording stops, its file is
    // finished and the settings are saved before the program exits.
    TForm1* form1 = windows.Form1();
    const auto closeMain = [form1] { form1->close(); };
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, form1, closeMain);
    QObject::connect(
        &app, &QGuiApplication::commitDataRequest, form1, [form1](QSessionManager&) { form1->close(); },
        Qt::DirectConnection);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, form1, closeMain, Qt::DirectConnection);
    form1->show();
    status = QApplication::exec();
  }  // the windows go here, the last created first, while pub still holds the settings file
  return status;
}

}  // namespace quorvane::ui
