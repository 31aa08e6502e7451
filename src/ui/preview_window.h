#pragma once
// TForm2: the live preview of a running recording. A window of its own with
// its own taskbar entry, so it stays on screen while the application is
// minimised. Each preview frame is stretched over the whole panel, without
// keeping the aspect ratio; nothing is done while the window is hidden.

#include <QImage>
#include <QWidget>

#include "transcoder/ff_encoder.h"

namespace quorvane::ui {

class PreviewPanel : public QWidget {
  Q_OBJECT
 public:
  explicit PreviewPanel(QWidget* parent);
  void SetFrame(QImage frame);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage frame_;
};

class TForm2 : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 442;
  static constexpr int kClientHeight = 371;

  TForm2();

  PreviewPanel* sPanel1;

  // Paints one preview frame (FFEncoderPreviewBitmap). The bitmap is only
  // read during the call.
  void PaintPreview(const transcoder::TPreviewBitmap& bitmap);

  // Shows the window centred over `over` (or raises it when shown already).
  void ShowCentredOver(const QWidget* over);

  // Frames painted since start-up (tests look at it).
  int PaintedFrames() const { return painted_; }

 private:
  int painted_ = 0;
};

}  // namespace quorvane::ui
