/*
 * Turns a small index into an icon by painting one character of the icon font. CharIcon looks the
 * character up, gives back a null icon for an unknown index, and otherwise paints it twice, for
 * the normal and the disabled state.
 */
#include "ui/char_icons.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

#include "ui/app_fonts.h"

namespace quorvane::ui {
namespace {

// Callers pass positions in this table, so its order must not change.
constexpr char16_t kGlyphs[kCharIconCount] = {
    u'\uF04B',  // play
    u'\uF04C',  // pause
    u'\uF04D',  // stop
    u'\uF03A',  // list
    u'\uF01D',  // play in a circle
    u'\uF03E',  // picture
};

QPixmap DrawGlyph(char16_t glyph, const QColor& color, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font(IconFontFamily());
  font.setPixelSize(size - 2);
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QString(QChar(glyph)));
  return pixmap;
}

}  // namespace

char16_t CharIconGlyph(int index) {
  if (index < 0 || index >= kCharIconCount) return 0;
  return kGlyphs[index];
}

QIcon CharIcon(int index, const QColor& color, int size) {
  const char16_t glyph = CharIconGlyph(index);
  QIcon icon;
  if (glyph == 0) return icon;
  icon.addPixmap(DrawGlyph(glyph, color, size), QIcon::Normal);
  QColor pale = color;
  // Replaces the colour's own alpha: 110 of 255 is about 43 percent.
  pale.setAlpha(110);
  icon.addPixmap(DrawGlyph(glyph, pale, size), QIcon::Disabled);
  return icon;
}

}  // namespace quorvane::ui
