/*
 * Adapts three stock Qt controls: a combo box with centred text, a slider that reports moves by
 * the user apart from setValue calls in code, and a radio button that signals a mouse release. The
 * slider reports in two ways: directly when a click makes it jump, and through a queued call after
 * actions handled by the base class.
 */
#include "ui/control_widgets.h"

#include <QMouseEvent>
#include <QStyleOptionComboBox>
#include <QStyleOptionSlider>
#include <QStylePainter>
#include <QToolTip>

namespace quorvane::ui {

void CenteredComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const QString text = option.currentText;
  // With the text taken out, the style paints just the frame and any icon; otherwise its own text
  // would show beneath the centred one.
  option.currentText.clear();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  const QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text);
  painter.setPen(ink);
  painter.drawText(field, Qt::AlignCenter, fontMetrics().elidedText(text, Qt::ElideRight, field.width()));
  // The drop-down arrow: a small filled triangle in the arrow's place.
  const QRect arrow = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
  const QPointF c = QRectF(arrow).center();
  const QPointF triangle[3] = {{c.x() - 4, c.y() - 2}, {c.x() + 4, c.y() - 2}, {c.x(), c.y() + 3}};
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ink);
  painter.drawPolygon(triangle, 3);
}

HueTrackBar::HueTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setTickPosition(QSlider::NoTicks);
  // Keys, wheel and dragging raise this signal, setValue does not. The queued call is dropped if
  // the slider is destroyed first.
  connect(this, &QSlider::actionTriggered, this, [this](int) {
    // actionTriggered comes before the value moves; report it afterwards.
    QMetaObject::invokeMethod(
        this,
        [this] {
          ShowValueTip();
          emit userChanged(value());
        },
        Qt::QueuedConnection);
  });
}

void HueTrackBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QSlider::mousePressEvent(event);
    return;
  }
  // Jump to the clicked position, then let the base class start the drag.
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  if (!handle.contains(event->position().toPoint())) {
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const int span = groove.width() - handle.width();
    // Half the handle is taken off so that its centre lands on the click. With a groove of 200, a
    // handle of 20 and a click 110 into the groove, x is 100 of a span of 180; a range of 0 to 360
    // then gives 200.
    const int x = static_cast<int>(event->position().x()) - groove.x() - handle.width() / 2;
    const int target = QStyle::sliderValueFromPosition(minimum(), maximum(), x, span > 0 ? span : 1);
    if (target != value()) {
      setValue(target);
      ShowValueTip();
      emit userChanged(value());
    }
  }
  // After a jump the handle lies under the pointer, so the base class starts a drag instead of a
  // page step.
  QSlider::mousePressEvent(event);
}

void HueTrackBar::ShowValueTip() {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  const QPoint above = mapToGlobal(QPoint(handle.center().x() - 8, handle.top() - 28));
  QToolTip::showText(above, QString::number(value()), this);
}

void MouseUpRadioButton::mouseReleaseEvent(QMouseEvent* event) {
  // The base class runs first, so listeners see the checked state already updated. The signal
  // follows for any mouse button, even when the release falls outside the control.
  QRadioButton::mouseReleaseEvent(event);
  emit mouseReleased();
}

}  // namespace quorvane::ui
