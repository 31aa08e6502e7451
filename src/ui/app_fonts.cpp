#include "ui/app_fonts.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>

namespace quorvane::ui {
namespace {

// Wine's Tahoma where it is installed (Linux); Windows has Tahoma itself.
constexpr const char* kTahomaFiles[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                        "/usr/share/wine/fonts/tahomabd.ttf"};
// The icon font from the program's own resources where the build put it
// there (Windows, which has no such font), else from the system's file.
constexpr char kIconFontResource[] = ":/fonts/fontawesome-webfont.ttf";
constexpr char kIconFontFile[] = "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf";
constexpr char kTahoma[] = "Tahoma";

QString& IconFamily() {
  static QString family = QStringLiteral("FontAwesome");
  return family;
}

}  // namespace

void LoadApplicationFonts() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  for (const char* file : kTahomaFiles) QFontDatabase::addApplicationFont(QString::fromUtf8(file));
  const QString icon_font = QString::fromUtf8(
      QFile::exists(QString::fromUtf8(kIconFontResource)) ? kIconFontResource : kIconFontFile);
  const int id = QFontDatabase::addApplicationFont(icon_font);
  if (id >= 0) {
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) IconFamily() = families.first();
  }
  QApplication::setFont(TahomaFont(11));
}

QString IconFontFamily() { return IconFamily(); }

QFont TahomaFont(int pixelHeight, bool bold) {
  QFont font(QString::fromUtf8(kTahoma));
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  return font;
}

}  // namespace quorvane::ui
