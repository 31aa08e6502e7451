#pragma once
// The main window's own title bar: the caption "Quorvane" and the version
// centred in the free space, the settings button that drops down the
// settings menu, and the minimise and close buttons. Dragging the bar moves
// the window.

#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace quorvane::ui {

class TitleBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 35;

  TitleBar(QWidget* window, QMenu* settingsMenu);
  QToolButton* settingButton() const { return settingButton_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QWidget* window_;
  QToolButton* settingButton_;
  QPoint dragOffset_;
  bool dragging_ = false;
};

}  // namespace quorvane::ui
