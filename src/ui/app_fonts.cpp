#include "ui/app_fonts.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>

namespace quorvane::ui {
namespace {

// Each font from the program's own resources where the build put it there
// (Windows, whose systems have no such files), else from the system's files.
struct FontFile {
  const char* resource;
  const char* system;
};
constexpr FontFile kTahomaFiles[] = {{":/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahoma.ttf"},
                                     {":/fonts/tahomabd.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}};
constexpr FontFile kIconFontFile = {":/fonts/fontawesome-webfont.ttf",
                                    "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf"};
constexpr char kTahoma[] = "Tahoma";

QString& IconFamily() {
  static QString family = QStringLiteral("FontAwesome");
  return family;
}

// The font's id in Qt's font database, -1 when neither file can be read.
int AddFont(const FontFile& file) {
  if (QFile::exists(QString::fromUtf8(file.resource))) {
    return QFontDatabase::addApplicationFont(QString::fromUtf8(file.resource));
  }
  return QFontDatabase::addApplicationFont(QString::fromUtf8(file.system));
}

}  // namespace

void LoadApplicationFonts() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  for (const FontFile& file : kTahomaFiles) AddFont(file);
  const int id = AddFont(kIconFontFile);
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
