#pragma once
// TForm4: the countdown shown before a recording starts. Only the red words
// "即将开始" and the number show; the rest of the window is see-through and
// lets clicks through. It stays on top, has no taskbar entry and stays on
// screen while the application is minimised. The start operation sets the
// number, starts Timer1 and shows it; each tick counts CountdownLeft down and
// the window hides itself when it reaches 0.

#include <QWidget>

#include "platform/window_shape.h"
#include "recording/shared_state.h"

class QLabel;
class QTimer;

namespace quorvane::ui {

class TForm4 : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 513;
  static constexpr int kHeight = 417;
  static constexpr int kTickMilliseconds = 1000;

  explicit TForm4(recording::SharedState& state, QWidget* parent = nullptr);
  ~TForm4() override;

  QLabel* Label1;  // the number
  QLabel* Label2;  // "即将开始"
  QTimer* Timer1;  // single-shot, re-armed after each tick

  // Sets the number shown (the start operation sets "5").
  void SetNumber(const QString& text);

  // Shows the window centred on `area` (global coordinates). The native
  // window is made, placed and, without a compositing manager, shaped to
  // the rendered text before it is first mapped, so the first picture on
  // screen is already the final one.
  void ShowCentredOn(const QRect& area);

 signals:
  // The window was hidden (count reached 0, or closed).
  void hidden();
  // A number became visible: when the window shows and after each tick.
  void numberShown(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Timer1Timer();
  // See-through with a compositing manager; otherwise red all over and shaped
  // to the text. Decided before each showing.
  void ChooseLook();
  void UpdateShape();

  recording::SharedState& state_;
  bool shaped_ = false;
  bool lookChosen_ = false;
  platform::WindowShape shape_;  // for a shape where alpha is not honoured
};

}  // namespace quorvane::ui
