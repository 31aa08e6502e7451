/*
 * Turns key presses in a read-only line edit into a packed 16-bit combination and shows it as
 * text. keyPressEvent translates the Qt key through VirtualKeyOf, combines it with the modifiers
 * and hands the result to UserSet, which stores, displays and emits it. The text is rebuilt from
 * value_ on each change, so the two agree. A nonzero value with key code 0 means modifiers are
 * held without a key, and keyReleaseEvent trims it as they are let go.
 */
#include "ui/hotkey_edit.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "recording/hotkey_value.h"
#include "ui/recording_texts.h"

namespace quorvane::ui {

namespace {

struct KeyPair {
  int qt;
  uint8_t vk;
};

// Keys whose Qt code is not simply a letter, a digit or F1..F24. Shifted
// punctuation arrives as its shifted symbol and is taken as its key.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, 0x08},    {Qt::Key_Tab, 0x09},        {Qt::Key_Return, 0x0D},
    {Qt::Key_Enter, 0x0D},        {Qt::Key_Pause, 0x13},      {Qt::Key_Escape, 0x1B},
    {Qt::Key_Space, 0x20},        {Qt::Key_PageUp, 0x21},     {Qt::Key_PageDown, 0x22},
    {Qt::Key_End, 0x23},          {Qt::Key_Home, 0x24},       {Qt::Key_Left, 0x25},
    {Qt::Key_Up, 0x26},           {Qt::Key_Right, 0x27},      {Qt::Key_Down, 0x28},
    {Qt::Key_Print, 0x2C},        {Qt::Key_Insert, 0x2D},     {Qt::Key_Delete, 0x2E},
    {Qt::Key_Semicolon, 0xBA},    {Qt::Key_Colon, 0xBA},      {Qt::Key_Equal, 0xBB},
    {Qt::Key_Plus, 0xBB},         {Qt::Key_Comma, 0xBC},      {Qt::Key_Less, 0xBC},
    {Qt::Key_Minus, 0xBD},        {Qt::Key_Underscore, 0xBD}, {Qt::Key_Period, 0xBE},
    {Qt::Key_Greater, 0xBE},      {Qt::Key_Slash, 0xBF},      {Qt::Key_Question, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0},    {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_BraceLeft, 0xDB},    {Qt::Key_Backslash, 0xDC},  {Qt::Key_Bar, 0xDC},
    {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE},
    {Qt::Key_QuoteDbl, 0xDE},     {Qt::Key_Exclam, '1'},      {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'},    {Qt::Key_Dollar, '4'},      {Qt::Key_Percent, '5'},
    {Qt::Key_AsciiCircum, '6'},   {Qt::Key_Ampersand, '7'},   {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'},     {Qt::Key_ParenRight, '0'},
};

// Searched before kKeys for keypad presses, so the keypad's asterisk gives 0x6A while Shift+8 on
// the main block gives '8'. Delete stands beside Period because the decimal key sends it with Num
// Lock off.
constexpr KeyPair kKeypadKeys[] = {
    {Qt::Key_Asterisk, 0x6A}, {Qt::Key_Plus, 0x6B},  {Qt::Key_Minus, 0x6D}, {Qt::Key_Period, 0x6E},
    {Qt::Key_Delete, 0x6E},   {Qt::Key_Slash, 0x6F}, {Qt::Key_Enter, 0x0D},
};

// Meta and the keypad flag have no bit in the value and are dropped.
uint16_t ModifierBits(Qt::KeyboardModifiers m) {
  uint16_t bits = 0;
  if (m & Qt::ShiftModifier) bits |= recording::kHotKeyShift;
  if (m & Qt::ControlModifier) bits |= recording::kHotKeyCtrl;
  if (m & Qt::AltModifier) bits |= recording::kHotKeyAlt;
  return bits;
}

}  // namespace

HotKeyEdit::HotKeyEdit(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ShowValue();
}

void HotKeyEdit::setValue(uint16_t value) {
  value_ = value;
  ShowValue();
}

// A keypad key without a match falls through to the general rules: Home with Num Lock off is found
// in kKeys as 0x24. Ranges map by offset, so keypad 5 gives 0x65 and F5 gives 0x74.
uint8_t HotKeyEdit::VirtualKeyOf(int key, bool keypad) {
  if (keypad) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uint8_t>(0x60 + (key - Qt::Key_0));
    for (const KeyPair& k : kKeypadKeys) {
      if (k.qt == key) return k.vk;
    }
  }
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<uint8_t>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uint8_t>('0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<uint8_t>(0x70 + (key - Qt::Key_F1));
  for (const KeyPair& k : kKeys) {
    if (k.qt == key) return k.vk;
  }
  return 0;
}

void HotKeyEdit::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers m = event->modifiers();
  const int key = event->key();
  if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
      key == Qt::Key_AltGr) {
    // Modifiers held, no key yet: the box shows and reports them alone. The
    // event's own modifier state may not yet count the key being pressed.
    uint16_t held = ModifierBits(m);
    if (key == Qt::Key_Shift) held |= recording::kHotKeyShift;
    if (key == Qt::Key_Control) held |= recording::kHotKeyCtrl;
    if (key == Qt::Key_Alt) held |= recording::kHotKeyAlt;
    UserSet(held);
    return;
  }
  // Tested before the lookup because kKeys maps Backspace too; with Shift, Ctrl or Alt held it
  // counts as an ordinary key.
  if (key == Qt::Key_Backspace && !(m & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
    UserSet(0);
    return;
  }
  const uint8_t vk = VirtualKeyOf(key, (m & Qt::KeypadModifier) != 0);
  // An unmapped key changes nothing, so modifiers already shown by their own presses stay.
  if (vk == 0) return;
  UserSet(recording::HotKeyValueFromInput(vk, (m & Qt::ShiftModifier) != 0, (m & Qt::ControlModifier) != 0,
                                          (m & Qt::AltModifier) != 0));
}

// A combination that already has its key code is kept when the keys are released.
void HotKeyEdit::keyReleaseEvent(QKeyEvent* event) {
  // Letting go of modifiers before typing a key leaves what is still held.
  if (value_ != 0 && recording::SplitHotKey(value_).VirtualKey == 0) {
    // The event may still count the modifier being released, so the switch removes it. With Ctrl
    // and Shift held (0x6000), releasing Shift leaves 0x4000; releasing Ctrl then leaves 0, the
    // empty box.
    uint16_t still = ModifierBits(event->modifiers());
    switch (event->key()) {
      case Qt::Key_Shift:
        still &= ~recording::kHotKeyShift;
        break;
      case Qt::Key_Control:
        still &= ~recording::kHotKeyCtrl;
        break;
      case Qt::Key_Alt:
        still &= ~recording::kHotKeyAlt;
        break;
      default:
        break;
    }
    if (still != value_) UserSet(still);
  }
}

// Takes the focus without QLineEdit's own handling, so a click neither moves the cursor nor starts
// a selection.
void HotKeyEdit::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  event->accept();
}

// Accepted without calling the base class, which would open the line edit's menu.
void HotKeyEdit::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void HotKeyEdit::ShowValue() {
  setText(value_ == 0 ? RecordingText(recording::kNoHotKeyText)
                      : QString::fromStdString(recording::HotKeyText(value_)));
  setCursorPosition(text().size());
}

void HotKeyEdit::UserSet(uint16_t value) {
  value_ = value;
  ShowValue();
  emit valueChanged(value_);
}

}  // namespace quorvane::ui
