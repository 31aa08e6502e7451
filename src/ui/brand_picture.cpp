#include "ui/brand_picture.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include "ui/app_fonts.h"

namespace quorvane::ui {

QPixmap DrawBrandPicture() {
  QPixmap pixmap(kBrandPictureWidth, kBrandPictureHeight);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);

  // The strip of grass: a green band with blades of varying height, drawn
  // from a fixed pattern so the picture is the same at every start.
  const int groundTop = kBrandPictureHeight - 18;
  QLinearGradient ground(0, groundTop, 0, kBrandPictureHeight);
  ground.setColorAt(0, QColor(96, 176, 72, 200));
  ground.setColorAt(1, QColor(58, 128, 46, 220));
  p.fillRect(QRect(0, groundTop, kBrandPictureWidth, kBrandPictureHeight - groundTop), ground);
  static constexpr int kBladeHeights[] = {9, 14, 7, 16, 11, 6, 13, 17, 8, 12, 15, 7, 10, 14, 9, 16};
  int index = 0;
  for (int x = 2; x < kBrandPictureWidth; x += 5, ++index) {
    const int h = kBladeHeights[index % std::size(kBladeHeights)];
    const int bend = groundTop - h / 2;  // on the pixel grid: half the height, rounded down
    QPainterPath blade;
    blade.moveTo(x - 2, groundTop + 2);
    blade.quadTo(x, bend, x + (index % 2 ? 2 : -2), groundTop - h);
    blade.quadTo(x + 1, bend, x + 3, groundTop + 2);
    blade.closeSubpath();
    p.fillPath(blade, QColor(80 + (index * 7) % 40, 160 + (index * 11) % 50, 60, 230));
  }

  // The product name with a white outline so it reads on any background.
  // It sits low, just above the grass, where the window leaves it room.
  QFont font = TahomaFont(26, true);
  QPainterPath name;
  name.addText(0, 0, font, QStringLiteral("Quorvane"));
  const QRectF box = name.boundingRect();
  name.translate((kBrandPictureWidth - box.width()) / 2 - box.left(),
                 groundTop - 22 - box.height() - box.top());
  p.setPen(QPen(QColor(255, 255, 255, 230), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(name);
  QLinearGradient fill(0, name.boundingRect().top(), 0, name.boundingRect().bottom());
  fill.setColorAt(0, QColor(244, 120, 170));
  fill.setColorAt(1, QColor(214, 64, 128));
  p.fillPath(name, fill);
  return pixmap;
}

}  // namespace quorvane::ui
