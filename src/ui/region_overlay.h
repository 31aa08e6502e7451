#pragma once
// TForm3: the region overlay. somethingTodo() shows it modally over a frozen
// screenshot of the primary screen and returns once the user has picked a
// rectangle or a window (CaptureReady set, CaptureRect holding it) or has
// cancelled (CaptureReady clear).
//
// On Wayland the screenshot comes from the ScreenCast portal (with the
// permission kept in the settings file when one is given), and a click
// cannot find the window under it: it asks for a window from the portal's
// own dialog at the start (CapturePortalWindow) when the portal shares
// windows, and otherwise says that only the whole screen can be shared and
// takes the screen.

#include <memory>

#include <QImage>
#include <QWidget>

#include "platform/profile_file.h"
#include "platform/top_windows.h"
#include "recording/region_selection.h"
#include "recording/shared_state.h"

class QEventLoop;
class QLabel;

namespace quorvane::ui {

class TForm3 : public QWidget {
  Q_OBJECT
 public:
  // `ini`: the settings file keeping the portal's permission (none: asked
  // each time the portal wants to).
  explicit TForm3(recording::SharedState& state, platform::ProfileFile* ini = nullptr,
                  QWidget* parent = nullptr);
  ~TForm3() override;
  void somethingTodo();

  // The screenshot with the figures drawn into it, as shown (Image1), in the
  // screen's pixels, and the size label (Label1).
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
  std::optional<recording::ScreenPoint> PointerPosition();
  // Between the window's logical units and the screen's pixels.
  recording::ScreenPoint ScreenPointOf(const QPointF& logical) const;
  recording::ScreenPoint ScreenPointOf(const QMouseEvent* event);
  QPoint LogicalPointOf(recording::ScreenPoint p) const;
  void ShowLabel();
  void CloseOverlay();
  bool TakeWaylandPicture();
  void WaylandClick();

  recording::SharedState& state_;
  QImage image_;  // in the screen's pixels
  // Screen pixels per logical unit of the window, across and down.
  double scale_x_ = 1.0;
  double scale_y_ = 1.0;
  QLabel* Label1 = nullptr;
  std::unique_ptr<recording::RegionSelection> selection_;
  QEventLoop* modal_loop_ = nullptr;
  platform::ProfileFile* ini_ = nullptr;
  // Wayland: whether the portal shares single windows, asked at each showing;
  // a message for after the showing.
  bool wayland_ = false;
  bool portal_windows_ = false;
  QString pending_message_;
  // The primary screen's top-left on the X root window: the selection works
  // in the overlay's own coordinates, the outcome and the windows' places are
  // the root's.
  QPoint origin_;
  std::unique_ptr<platform::TopWindows> top_windows_;  // the window manager's window list
};

}  // namespace quorvane::ui
