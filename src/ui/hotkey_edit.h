#pragma once
// A hot-key box: holds one key combination as a 16-bit value (bits 0-7 the
// key code, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt). setValue() does not emit
// valueChanged; the user's edits do.

#include <cstdint>

#include <QLineEdit>

namespace quorvane::ui {

class HotKeyEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit HotKeyEdit(QWidget* parent = nullptr);
  uint16_t value() const { return value_; }
  void setValue(uint16_t value);

 signals:
  void valueChanged(uint16_t value);

 private:
  uint16_t value_ = 0;
};

}  // namespace quorvane::ui
