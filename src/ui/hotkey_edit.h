#pragma once
// A hot-key box: holds one key combination as a 16-bit value (bits 0-7 the
// key code, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt). setValue() does not emit
// valueChanged; the user's edits do, also the in-between state of modifiers
// held with no key yet (key code 0). A key typed with no modifier, or with
// Shift alone, is taken with Alt. Backspace alone clears the box.

#include <cstdint>

#include <QLineEdit>

namespace quorvane::ui {

class HotKeyEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit HotKeyEdit(QWidget* parent = nullptr);
  uint16_t value() const { return value_; }
  void setValue(uint16_t value);

  // The virtual-key code of a key press (0 for a modifier key or a key the
  // box does not take).
  static uint8_t VirtualKeyOf(int qt_key, bool keypad);

 signals:
  void valueChanged(uint16_t value);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void ShowValue();
  void UserSet(uint16_t value);

  uint16_t value_ = 0;
};

}  // namespace quorvane::ui
