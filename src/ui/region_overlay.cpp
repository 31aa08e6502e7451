#include "ui/region_overlay.h"

namespace quorvane::ui {

TForm3::TForm3(recording::SharedState& state, QWidget* parent) : QWidget(parent), state_(state) {}

void TForm3::somethingTodo() { state_.CaptureReady = false; }

}  // namespace quorvane::ui
