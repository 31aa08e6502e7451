/*
 * Paints a tilted mouse with the held buttons filled in, copies the picture into a plain pixel
 * array, and hands three such arrays to the recording side. InstallClickHighlightHook starts the
 * chain; each DrawMousePicture result passes through ToCursorImage on the way. No picture is
 * cached here, so each call paints afresh.
 */
#include "ui/click_highlight.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvane::ui {

namespace {

constexpr int kSize = 32;
const QColor kBody(0xA8, 0xD8, 0xF8);
const QColor kOutline(0x1B, 0x2F, 0x4A);
const QColor kPressed(0xFF, 0x8A, 0x1C);

}  // namespace

QImage DrawMousePicture(int buttons) {
  QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The origin moves near the middle of the square before the rotation, so the body, drawn around
  // 0, 0, turns about its own centre.
  p.translate(16.5, 17.0);
  p.rotate(-22.0);  // tilted to the left

  QPainterPath body;
  body.addRoundedRect(QRectF(-8.5, -12.5, 17.0, 25.0), 8.5, 8.5);
  const double split = -2.5;  // where the buttons end
  QPainterPath left_area, right_area;
  // Each area reaches half a unit past the body and ends at the split: -13 + (13 - 2.5) = -2.5.
  // Intersecting it with the body gives the rounded button.
  left_area.addRect(QRectF(-9.0, -13.0, 9.0, 13.0 + split));
  right_area.addRect(QRectF(0.0, -13.0, 9.0, 13.0 + split));

  p.setPen(Qt::NoPen);
  p.setBrush(kBody);
  p.drawPath(body);
  p.setBrush(kPressed);
  // The argument is a bit mask: 3 fills both halves, 0 leaves the mouse plain.
  if (buttons & 1) p.drawPath(body.intersected(left_area));
  if (buttons & 2) p.drawPath(body.intersected(right_area));

  QPen pen(kOutline, 1.6);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(body);
  p.drawLine(QPointF(-8.3, split), QPointF(8.3, split));
  p.drawLine(QPointF(0.0, -12.3), QPointF(0.0, split));
  // The scroll wheel.
  p.setBrush(kOutline);
  p.drawRoundedRect(QRectF(-1.0, -9.5, 2.0, 4.0), 1.0, 1.0);
  p.end();
  return image;
}

platform::CursorImage ToCursorImage(const QImage& picture) {
  // The copy below reads each pixel as one 32-bit value, which this format guarantees.
  const QImage img = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  platform::CursorImage cursor;
  cursor.width = img.width();
  cursor.height = img.height();
  cursor.xhot = 0;
  cursor.yhot = 0;
  cursor.argb.resize(static_cast<size_t>(img.width()) * static_cast<size_t>(img.height()));
  for (int y = 0; y < img.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    std::copy(row, row + img.width(), cursor.argb.begin() + static_cast<std::ptrdiff_t>(y) * img.width());
  }
  return cursor;
}

recording::ClickHighlightPictures DrawClickHighlightPictures() {
  recording::ClickHighlightPictures pictures;
  pictures.left = ToCursorImage(DrawMousePicture(1));
  pictures.right = ToCursorImage(DrawMousePicture(2));
  pictures.both = ToCursorImage(DrawMousePicture(3));
  return pictures;
}

bool InstallClickHighlightHook() { return recording::InstallClickHighlight(DrawClickHighlightPictures()); }

}  // namespace quorvane::ui
