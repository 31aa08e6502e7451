#include "ui/hotkey_edit.h"

namespace quorvane::ui {

HotKeyEdit::HotKeyEdit(QWidget* parent) : QLineEdit(parent) { setReadOnly(true); }

void HotKeyEdit::setValue(uint16_t value) {
  value_ = value;
  setText(QString::number(value));
}

}  // namespace quorvane::ui
