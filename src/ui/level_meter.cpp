/*
 * Polls a sound source's peak on a timer and paints it as a vertical bar. Follow opens or closes
 * the stream and starts or stops the timer together, whenever the device changes or the widget is
 * shown.
 */
#include "ui/level_meter.h"

#include <QPainter>

#include <algorithm>

namespace quorvane::ui {
namespace {

constexpr int kTickMs = 40;
// The bar falls back by this factor a tick, so short peaks stay visible.
constexpr float kFallBack = 0.7f;

}  // namespace

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, &LevelMeter::Tick);
}

void LevelMeter::SetDevice(std::optional<uint32_t> device) {
  // The same device is tried again if the bar is visible but its stream is not open.
  if (device == device_ && (source_.IsOpen() || !isVisible())) return;
  device_ = device;
  Follow();
}

void LevelMeter::Follow() {
  source_.Close();
  level_ = 0.0f;
  if (device_ && isVisible()) source_.Open(*device_);
  if (source_.IsOpen())
    timer_.start();
  else
    timer_.stop();
  update();
}

void LevelMeter::Tick() {
  const float peak = std::clamp(source_.TakePeak(), 0.0f, 1.0f);
  level_ = std::max(peak, level_ * kFallBack);
  // Ends the decay at exactly zero: from 1.0 in silence, the twentieth tick gives about 0.0008,
  // which is cut off.
  if (level_ < 1e-3f) level_ = 0.0f;
  update();
}

void LevelMeter::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Follow();
}

void LevelMeter::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  source_.Close();
  timer_.stop();
  level_ = 0.0f;
}

void LevelMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect frame = rect().adjusted(0, 0, -1, -1);
  p.fillRect(rect(), palette().color(QPalette::Base));
  // Bottom up: green, and red for the loudest tenth, where sound clips.
  const int inner = height() - 2;
  // Rounds to whole pixels inside the frame: height 21 leaves 19, so level 0.5 fills 10.
  const int filled = static_cast<int>(level_ * static_cast<float>(inner) + 0.5f);
  if (filled > 0) {
    const QRect bar(1, height() - 1 - filled, width() - 2, filled);
    p.fillRect(bar, level_ > 0.9f ? QColor(0xd0, 0x30, 0x30) : QColor(0x30, 0xa0, 0x40));
  }
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(frame);
}

}  // namespace quorvane::ui
