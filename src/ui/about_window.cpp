#include "ui/about_window.h"

namespace quorvane::ui {

TForm5::TForm5(QWidget* parent) : QDialog(parent) { setWindowTitle(QStringLiteral("关于我们")); }

}  // namespace quorvane::ui
