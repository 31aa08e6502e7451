// Opens one window with a label in Chinese and English and a button, writes
// what Qt made of it to the file named by the first argument (the platform
// plugin, the window's size, the label's font and whether the font has the
// Chinese glyphs), then closes after the milliseconds of the second argument.
// The checking script reads the file and looks at a picture of the screen.
#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString report_path = args.value(1);
  const int quit_after_ms = args.value(2, QStringLiteral("0")).toInt();

  QWidget window;
  window.setWindowTitle(QStringLiteral("Qt Widgets check"));
  auto* layout = new QVBoxLayout(&window);
  const QString text = QStringLiteral("屏幕录像 Screen recording");
  auto* label = new QLabel(text);
  QFont font = label->font();
  font.setPointSize(16);
  label->setFont(font);
  auto* button = new QPushButton(QStringLiteral("开始 Start"));
  layout->addWidget(label);
  layout->addWidget(button);
  window.move(100, 100);
  window.show();

  QTimer::singleShot(1000, &window, [&] {
    QFile file(report_path);
    if (!report_path.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Text)) {
      QTextStream out(&file);
      out << "platform=" << QGuiApplication::platformName() << '\n'
          << "window=" << window.width() << 'x' << window.height() << '\n'
          << "font=" << QFontInfo(label->font()).family() << '\n'
          << "chinese_glyphs=" << (QFontMetrics(label->font()).inFont(text.at(0)) ? "yes" : "no") << '\n';
    }
  });
  if (quit_after_ms > 0) QTimer::singleShot(quit_after_ms, &app, &QApplication::quit);
  return app.exec();
}
