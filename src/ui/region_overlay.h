#pragma once
// TForm3: the region overlay. somethingTodo() shows it modally over a frozen
// screenshot of the primary screen and returns once the user has picked a
// rectangle or a window (CaptureReady set, CaptureRect holding it) or has
// cancelled (CaptureReady clear).

#include <QWidget>

#include "recording/shared_state.h"

namespace quorvane::ui {

class TForm3 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm3(recording::SharedState& state, QWidget* parent = nullptr);
  void somethingTodo();

 private:
  recording::SharedState& state_;
};

}  // namespace quorvane::ui
