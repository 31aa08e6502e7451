#pragma once
// TForm5: the About window, shown modally from the settings menu.

#include <QDialog>

namespace quorvane::ui {

class TForm5 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm5(QWidget* parent = nullptr);
};

}  // namespace quorvane::ui
