#include "ui/preview_window.h"

#include <QPainter>
#include <QVBoxLayout>

namespace quorvane::ui {

PreviewPanel::PreviewPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sPanel1"));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewPanel::SetFrame(QImage frame) {
  frame_ = std::move(frame);
  repaint();
}

void PreviewPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (frame_.isNull()) {
    painter.fillRect(rect(), palette().color(QPalette::Window));
    return;
  }
  if (frame_.deviceIndependentSize() == QSizeF(size())) {
    painter.drawImage(0, 0, frame_);
  } else {
    // A resize since the last frame: stretch what there is until the next.
    painter.drawImage(rect(), frame_);
  }
}

TForm2::TForm2() : QWidget(nullptr, Qt::Window) {
  setObjectName(QStringLiteral("TForm2"));
  setWindowTitle(tr("录制预览"));
  resize(kClientWidth, kClientHeight);
  sPanel1 = new PreviewPanel(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(sPanel1);
}

void TForm2::PaintPreview(const transcoder::TPreviewBitmap& bitmap) {
  if (!isVisible()) return;
  if (bitmap.Rgb == nullptr || bitmap.Width <= 0 || bitmap.Height <= 0 || bitmap.Stride <= 0) return;
  const QImage source(bitmap.Rgb, bitmap.Width, bitmap.Height, bitmap.Stride, QImage::Format_RGB888);
  // Rows and columns are dropped or repeated, not blended: one cheap pass
  // straight to the panel's size, which also leaves us our own copy.
  // The panel's size in the screen's pixels, so that a scaled desktop shows
  // the frame at its own resolution, not enlarged from a smaller copy.
  const qreal ratio = sPanel1->devicePixelRatioF();
  QImage frame = source.scaled((QSizeF(sPanel1->size()) * ratio).toSize(), Qt::IgnoreAspectRatio,
                               Qt::FastTransformation);
  frame.setDevicePixelRatio(ratio);
  sPanel1->SetFrame(std::move(frame));
  ++painted_;
}

void TForm2::ShowCentredOver(const QWidget* over) {
  if (!isVisible() && over != nullptr) {
    const QRect area = over->frameGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  show();
  raise();
}

}  // namespace quorvane::ui
