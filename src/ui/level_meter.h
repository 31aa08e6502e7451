#pragma once
// A thin live bar showing a sound source's peak level. The source's stream
// is open only while the bar is visible (its window shown) and a source is
// set: a hidden window costs no stream. A silent, muted or vanished source
// shows an empty bar.

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <optional>

#include "platform/sound_level.h"

namespace quorvane::ui {

class LevelMeter : public QWidget {
  Q_OBJECT
 public:
  explicit LevelMeter(QWidget* parent = nullptr);

  // The wave-in device to follow; none: the bar stays empty.
  void SetDevice(std::optional<uint32_t> device);
  // The level the bar shows, 0..1.
  float level() const { return level_; }
  bool streamOpen() const { return source_.IsOpen(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Follow();
  void Tick();

  std::optional<uint32_t> device_;
  platform::SoundLevel source_;
  QTimer timer_;
  float level_ = 0.0f;
};

}  // namespace quorvane::ui
