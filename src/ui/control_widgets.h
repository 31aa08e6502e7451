#pragma once
// Small controls the main window needs beyond Qt's own: a drop-down list that
// shows its text centred, a hue slider that jumps to the clicked position and
// shows its value above the thumb, and a radio button that reports the mouse
// button's release after the click has been handled.

#include <QComboBox>
#include <QRadioButton>
#include <QSlider>

namespace quorvane::ui {

class CenteredComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class HueTrackBar : public QSlider {
  Q_OBJECT
 public:
  explicit HueTrackBar(QWidget* parent = nullptr);

 signals:
  // The user moved the bar (by mouse or keyboard); not raised by setValue.
  void userChanged(int value);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void ShowValueTip();
};

class MouseUpRadioButton : public QRadioButton {
  Q_OBJECT
 public:
  using QRadioButton::QRadioButton;

 signals:
  // A mouse button was released over the button; its checked state is final.
  void mouseReleased();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace quorvane::ui
