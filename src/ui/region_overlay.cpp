#include "ui/region_overlay.h"

#include <cmath>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include "app/screen_cast_permission.h"
#include "platform/screen_snapshot.h"
#include "platform/screencast_session.h"
#include "platform/top_windows.h"
#include "ui/app_fonts.h"
#include "ui/message_box.h"
#include "ui/wayland_notes.h"

namespace quorvane::ui {

TForm3::TForm3(recording::SharedState& state, platform::ProfileFile* ini, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      state_(state),
      ini_(ini),
      top_windows_(platform::TopWindows::Open()) {
  setObjectName(QStringLiteral("Form3"));
  setFont(TahomaFont(11));
  setCursor(Qt::ArrowCursor);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setWindowModality(Qt::ApplicationModal);

  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(TahomaFont(11));
  // Window-text colour on the opaque button face, whatever the theme says.
  Label1->setStyleSheet(
      QStringLiteral("QLabel { color: #000000; background-color: #F0F0F0; "
                     "border: none; padding: 0px; }"));
  Label1->setAttribute(Qt::WA_TransparentForMouseEvents);
  Label1->hide();

  selection_ = std::make_unique<recording::RegionSelection>(
      state_, [this](recording::ScreenPoint at) { return WindowRectAt(at); },
      [this]() -> std::optional<recording::ScreenPoint> { return PointerPosition(); });
}

TForm3::~TForm3() = default;

void TForm3::somethingTodo() {
  state_.CaptureReady = false;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->geometry();
  // A fresh picture of the whole primary screen at every showing, so figures
  // of an earlier showing never come back.
  wayland_ = OnWaylandPlatform();
  origin_ = wayland_ ? QPoint() : area.topLeft();
  state_.CapturePortalWindow = false;
  pending_message_.clear();
  if (wayland_) {
    if (!TakeWaylandPicture()) return;
  } else {
    // The desktop's picture is taken from the screen's own top-left: Qt
    // counts the offset from there, not from the desktop's.
    image_ = screen->grabWindow(0, 0, 0, area.width(), area.height())
                 .toImage()
                 .convertToFormat(QImage::Format_RGB32);
  }
  if (image_.isNull()) {
    image_ = QImage((QSizeF(area.size()) * screen->devicePixelRatio()).toSize(), QImage::Format_RGB32);
    image_.fill(Qt::black);
  }
  // The picture, the figures drawn into it, the selection's rules and
  // CaptureRect are all in the screen's pixels; the window is in Qt's
  // logical units. Events are converted as they come in, and the picture is
  // drawn over the whole window, which Qt renders at the screen's pixels.
  // On X11 the ratio is Qt's own scale factor; on Wayland the size of the
  // portal's picture of the screen decides it (a fractional scale included).
  image_.setDevicePixelRatio(1.0);
  scale_x_ = area.width() > 0 ? static_cast<double>(image_.width()) / area.width() : 1.0;
  scale_y_ = area.height() > 0 ? static_cast<double>(image_.height()) / area.height() : 1.0;
  if (!wayland_) scale_x_ = scale_y_ = screen->devicePixelRatio();
  recording::PixelCanvas canvas;
  canvas.pixels = reinterpret_cast<uint32_t*>(image_.bits());
  canvas.width = image_.width();
  canvas.height = image_.height();
  canvas.stride = static_cast<int>(image_.bytesPerLine() / 4);
  selection_->Begin(canvas);
  Label1->hide();

  // Borderless at the screen origin, covering the primary screen exactly.
  setGeometry(area);
  showFullScreen();
  raise();
  activateWindow();
  setFocus();
  grabKeyboard();

  QEventLoop loop;
  modal_loop_ = &loop;
  loop.exec(QEventLoop::DialogExec);
  modal_loop_ = nullptr;
  // The area chosen, on the root window.
  if (state_.CaptureReady && !state_.CapturePortalWindow) {
    recording::CaptureRectangle& r = state_.CaptureRect;
    r.left += origin_.x();
    r.right += origin_.x();
    r.top += origin_.y();
    r.bottom += origin_.y();
  }
  // Said once the overlay is gone, not over it.
  if (!pending_message_.isEmpty()) ShowMessage(parentWidget(), pending_message_);
}

bool TForm3::TakeWaylandPicture() {
  // A program cannot read the screen on Wayland: the picture comes from a
  // short screen cast of the portal. Whether it shares single windows is
  // asked now, so that a click never waits for the portal.
  std::string error;
  // On a still screen some portals wait for a change before their first
  // picture: the program's own windows are drawn again, unchanged.
  const platform::ScreenNudge nudge = [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible()) w->repaint();
    }
  };
  std::optional<platform::ScreenSnapshot> shot =
      ini_ ? app::TakeSnapshot(*ini_, &error, nudge) : platform::TakeScreenSnapshot("", &error, nudge);
  if (!shot) {
    ShowMessage(this, tr("无法取得屏幕画面：%1").arg(QString::fromStdString(error)));
    return false;
  }
  portal_windows_ = platform::ScreenCastSession::OffersWindows();
  // Kept at the size the portal sends: the monitor's own pixels.
  image_ = QImage(shot->bgra.data(), shot->width, shot->height, shot->width * 4, QImage::Format_RGB32).copy();
  return true;
}

void TForm3::WaylandClick() {
  // The whole screen is what is recorded unless the portal gives a window.
  selection_->TakeWholeScreen(image_.width(), image_.height(), portal_windows_);
  if (!portal_windows_) pending_message_ = WholeScreenOnlyText();
}

std::optional<recording::CaptureRectangle> TForm3::WindowRectAt(recording::ScreenPoint at) {
  // On Wayland the X server (if any) knows only its own clients' windows:
  // no outline, and a click goes to the portal instead.
  if (wayland_) return std::nullopt;
  if (!top_windows_) return std::nullopt;
  const unsigned long self = isVisible() ? static_cast<unsigned long>(winId()) : 0;
  const unsigned long window = top_windows_->WindowAt(at.x + origin_.x(), at.y + origin_.y(), self);
  if (window == 0) return std::nullopt;
  const std::optional<platform::WindowRect> r = top_windows_->WholeRect(window);
  if (!r) return std::nullopt;
  return recording::CaptureRectangle{r->left - origin_.x(), r->top - origin_.y(), r->right - origin_.x(),
                                     r->bottom - origin_.y()};
}

recording::ScreenPoint TForm3::ScreenPointOf(const QPointF& logical) const {
  return {static_cast<int32_t>(std::lround(logical.x() * scale_x_)),
          static_cast<int32_t>(std::lround(logical.y() * scale_y_))};
}

recording::ScreenPoint TForm3::ScreenPointOf(const QMouseEvent* event) {
  const recording::ScreenPoint scaled = ScreenPointOf(event->position());
  // Qt hands a widget its mouse positions in whole logical units: at a
  // fractional scale on X11 (150 %) that is up to a screen pixel off. The X
  // server's pointer position is exact; it is taken when it lies within that
  // logical unit of the event, which it does unless the pointer has moved on.
  const bool fractional = scale_x_ != std::floor(scale_x_) || scale_y_ != std::floor(scale_y_);
  if (wayland_ || !fractional) return scaled;
  int x = 0, y = 0;
  if (!top_windows_ || !top_windows_->PointerAt(&x, &y)) return scaled;
  const recording::ScreenPoint exact{x - origin_.x(), y - origin_.y()};
  if (std::abs(exact.x - scaled.x) > std::ceil(scale_x_) ||
      std::abs(exact.y - scaled.y) > std::ceil(scale_y_)) {
    return scaled;
  }
  return exact;
}

QPoint TForm3::LogicalPointOf(recording::ScreenPoint p) const {
  return QPoint(static_cast<int>(std::lround(p.x / scale_x_)), static_cast<int>(std::lround(p.y / scale_y_)));
}

std::optional<recording::ScreenPoint> TForm3::PointerPosition() {
  // The X server tells the pointer in its own pixels, exactly; Qt's cursor
  // position is rounded to logical units.
  if (!wayland_) {
    int x = 0, y = 0;
    if (!top_windows_ || !top_windows_->PointerAt(&x, &y)) return std::nullopt;
    return recording::ScreenPoint{x - origin_.x(), y - origin_.y()};
  }
  return ScreenPointOf(mapFromGlobal(QPointF(QCursor::pos())));
}

void TForm3::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(QRectF(rect()), image_);
}

void TForm3::mousePressEvent(QMouseEvent* event) {
  const recording::ScreenPoint p = ScreenPointOf(event);
  selection_->MouseDown(p.x, p.y);
  update();
}

void TForm3::mouseMoveEvent(QMouseEvent* event) {
  const recording::ScreenPoint p = ScreenPointOf(event);
  selection_->MouseMove(p.x, p.y);
  ShowLabel();
  update();
}

void TForm3::mouseReleaseEvent(QMouseEvent* event) {
  const recording::ScreenPoint p = ScreenPointOf(event);
  selection_->MouseUp(p.x, p.y);
  // A click picks the window under it, which only the X server can tell.
  if (wayland_ && selection_->clicked() && selection_->closed()) WaylandClick();
  if (selection_->closed()) CloseOverlay();
}

void TForm3::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    selection_->KeyDown(27);
    if (selection_->closed()) CloseOverlay();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TForm3::closeEvent(QCloseEvent* event) {
  // Closed from outside (the window manager): ends the showing as a cancel.
  if (modal_loop_) {
    event->ignore();
    selection_->KeyDown(27);
    CloseOverlay();
    return;
  }
  QWidget::closeEvent(event);
}

void TForm3::ShowLabel() {
  if (!selection_->label_visible()) {
    Label1->hide();
    return;
  }
  Label1->setText(QString::fromStdString(selection_->label_text()));
  Label1->adjustSize();
  Label1->move(LogicalPointOf(selection_->label_position()));
  Label1->show();
}

void TForm3::CloseOverlay() {
  Label1->hide();
  releaseKeyboard();
  hide();
  if (modal_loop_) modal_loop_->quit();
}

}  // namespace quorvane::ui
