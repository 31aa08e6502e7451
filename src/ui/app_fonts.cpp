#include "ui/app_fonts.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace quorvane::ui {
namespace {

constexpr const char* kTahomaFiles[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                        "/usr/share/wine/fonts/tahomabd.ttf"};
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
  const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(kIconFontFile));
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
