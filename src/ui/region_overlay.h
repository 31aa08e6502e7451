#pragma once
// TForm3: the region overlay. somethingTodo() shows it modally over a frozen
// screenshot of the primary screen and returns once the user has picked a
// rectangle or a window (CaptureReady set, CaptureRect holding it) or has
// cancelled (CaptureReady clear).

#include <memory>

#include <QImage>
#include <QWidget>

#include "platform/x11_top_windows.h"
#include "recording/region_selection.h"
#include "recording/shared_state.h"

class QEventLoop;
class QLabel;

namespace quorvane::ui {

class TForm3 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm3(recording::SharedState& state, QWidget* parent = nullptr);
  ~TForm3() override;
  void somethingTodo();

  // The screenshot with the figures drawn into it, as shown (Image1), and the
  // size label (Label1).
  const QImage& picture() const { return image_; }
  QLabel* sizeLabel() const { return Label1; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::optional<recording::CaptureRectangle> WindowRectAt(recording::ScreenPoint at);
  void ShowLabel();
  void CloseOverlay();

  recording::SharedState& state_;
  QImage image_;
  QLabel* Label1 = nullptr;
  std::unique_ptr<recording::RegionSelection> selection_;
  QEventLoop* modal_loop_ = nullptr;
  platform::XDisplayConnection display_;  // for the window manager's window list
};

}  // namespace quorvane::ui
