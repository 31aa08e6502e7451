/*
 * Builds a fixed-size dialog from absolute positions: a painted logo, a title with a blurred
 * shadow and a wrapped description. The constructor does all the work once, taking picture and
 * text from two static helpers that touch no member, so both can be called without a window. The
 * labels are children of the dialog and are deleted with it.
 */
#include "ui/about_window.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "ui/app_fonts.h"

namespace quorvane::ui {

TForm5::TForm5(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Form5"));
  setWindowTitle(tr("关于我们"));
  setFixedSize(kClientWidth, kClientHeight);
  setFont(TahomaFont(11));

  sImage1 = new QLabel(this);
  sImage1->setObjectName(QStringLiteral("sImage1"));
  sImage1->setGeometry(96, 16, 73, 66);
  // Width shrinks to 73/185, about 0.39, and height to 66/155, about 0.43, so the logo appears
  // slightly taller than drawn.
  sImage1->setScaledContents(true);  // the 185 x 155 logo stretched into the box
  sImage1->setPixmap(QPixmap::fromImage(DrawLogo()));

  sLabelFX1 = new QLabel(QStringLiteral("Quorvane"), this);
  sLabelFX1->setObjectName(QStringLiteral("sLabelFX1"));
  sLabelFX1->setGeometry(200, 32, 188, 43);
  sLabelFX1->setFont(TahomaFont(29, true));
  sLabelFX1->setStyleSheet(QStringLiteral("QLabel { color: #000000; background: transparent; }"));
  auto* shadow = new QGraphicsDropShadowEffect(sLabelFX1);
  shadow->setBlurRadius(8.0);
  shadow->setOffset(2.0, 2.0);
  shadow->setColor(QColor(0, 0, 0, 110));
  // The label takes ownership of the effect.
  sLabelFX1->setGraphicsEffect(shadow);

  sLabel1 = new QLabel(DescriptionText(), this);
  sLabel1->setObjectName(QStringLiteral("sLabel1"));
  sLabel1->setGeometry(64, 104, 385, 121);
  sLabel1->setFont(TahomaFont(11));
  sLabel1->setWordWrap(true);
  // Plain text keeps the line breaks of the description; as rich text they would collapse into
  // spaces.
  sLabel1->setTextFormat(Qt::PlainText);
  sLabel1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QString TForm5::DescriptionText() {
  return tr("Quorvane能帮你声画同步录制 MP4、AVI、WMV 格式的标清、高清、原画视频，操作简单，"
            "录制游戏视频、录制会议、录制网课均能轻松解决，五大录制模式鼎力支撑，下载即用") +
         QStringLiteral("\n\n\n") + tr("系统支持:WIN7 WIN8 WIN10     x86&x64");
}

QImage TForm5::DrawLogo() {
  QImage logo(185, 155, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so it is cleared before painting.
  logo.fill(Qt::transparent);
  QPainter p(&logo);
  p.setRenderHint(QPainter::Antialiasing);

  // A rounded pink screen with a stand, a record dot and a play triangle.
  QLinearGradient screen_fill(0, 8, 0, 120);
  screen_fill.setColorAt(0.0, QColor(0xFF, 0x9E, 0xC4));
  screen_fill.setColorAt(1.0, QColor(0xE8, 0x4F, 0x8C));
  p.setPen(QPen(QColor(0x8E, 0x1F, 0x4E), 5));
  p.setBrush(screen_fill);
  p.drawRoundedRect(QRectF(12, 8, 161, 110), 18, 18);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x8E, 0x1F, 0x4E));
  // Post and foot share the centre 82 + 21 / 2 = 52 + 81 / 2 = 92.5, half of 185. The foot starts
  // at 134, inside the post's end at 136, so no gap shows.
  p.drawRect(QRectF(82, 118, 21, 18));
  p.drawRoundedRect(QRectF(52, 134, 81, 14), 7, 7);

  p.setBrush(QColor(255, 255, 255, 235));
  QPainterPath play;
  play.moveTo(78, 40);
  play.lineTo(78, 88);
  play.lineTo(118, 64);
  play.closeSubpath();
  p.drawPath(play);
  p.setBrush(QColor(0xFF, 0x3B, 0x30));
  p.setPen(QPen(Qt::white, 3));
  p.drawEllipse(QPointF(146, 32), 11, 11);
  p.end();
  return logo;
}

}  // namespace quorvane::ui
