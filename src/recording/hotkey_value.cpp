/*
 * Converts hotkey combinations between the typed key, the packed 16-bit value, the registration
 * flags, the atom name and the text shown to the user. The packed value is the common form:
 * HotKeyValueFromInput makes it and the other conversions start from it. The functions share no
 * mutable state.
 */
#include "recording/hotkey_value.h"

#include <array>
#include <cstdio>

namespace quorvane::recording {

// The modifier bits are mapped one by one because their order differs: Alt is the highest bit in
// the value but the lowest registration flag. 0x6041 (Ctrl+Shift+A) gives VirtualKey 0x41 and
// Modifiers 2 | 4 = 6.
SplitKey SplitHotKey(uint16_t value) {
  SplitKey key;
  key.VirtualKey = value & 0xFF;
  if (value & kHotKeyAlt) key.Modifiers |= kModAlt;
  if (value & kHotKeyCtrl) key.Modifiers |= kModControl;
  if (value & kHotKeyShift) key.Modifiers |= kModShift;
  return key;
}

// Equal values give equal names, which lets two entries share one atom. 0x8070 gives
// "Quorvane_32880".
std::string HotKeyAtomName(uint16_t value) { return "Quorvane_" + std::to_string(value); }

// Shift with A (0x41) first gives 0x2041 and then, with Alt added, 0xA041; Ctrl with A stays
// 0x4041.
uint16_t HotKeyValueFromInput(uint8_t virtual_key, bool shift, bool ctrl, bool alt) {
  uint16_t value = virtual_key;
  if (shift) value |= kHotKeyShift;
  if (ctrl) value |= kHotKeyCtrl;
  if (alt) value |= kHotKeyAlt;
  // A plain key or Shift+key would steal ordinary typing: take it with Alt.
  if (virtual_key != 0 && !ctrl && !alt) value |= kHotKeyAlt;
  return value;
}

std::string VirtualKeyName(uint8_t vk) {
  // Digit and letter key codes equal their ASCII characters, so the code itself is the name.
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return std::string(1, static_cast<char>(vk));
  // 0x70 gives F1 and 0x87 gives F24.
  if (vk >= 0x70 && vk <= 0x87) return "F" + std::to_string(vk - 0x70 + 1);
  if (vk >= 0x60 && vk <= 0x69) return "Num " + std::to_string(vk - 0x60);
  struct Named {
    uint8_t vk;
    const char* name;
  };
  // The array size must equal the number of rows: spare elements would have code 0 and a null
  // name, and looking up code 0 would build a string from that null.
  static constexpr std::array<Named, 33> kNames{{
      {0x08, "Backspace"}, {0x09, "Tab"},     {0x0D, "Enter"},     {0x13, "Pause"}, {0x1B, "Esc"},
      {0x20, "Space"},     {0x21, "Page Up"}, {0x22, "Page Down"}, {0x23, "End"},   {0x24, "Home"},
      {0x25, "Left"},      {0x26, "Up"},      {0x27, "Right"},     {0x28, "Down"},  {0x2C, "Print"},
      {0x2D, "Insert"},    {0x2E, "Delete"},  {0x6A, "Num *"},     {0x6B, "Num +"}, {0x6D, "Num -"},
      {0x6E, "Num Del"},   {0x6F, "Num /"},   {0xBA, ";"},         {0xBB, "="},     {0xBC, ","},
      {0xBD, "-"},         {0xBE, "."},       {0xBF, "/"},         {0xC0, "`"},     {0xDB, "["},
      {0xDC, "\\"},        {0xDD, "]"},       {0xDE, "'"},
  }};
  for (const Named& n : kNames) {
    if (n.vk == vk) return n.name;
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", vk);
  return hex;
}

// The separator goes in front of a part only when text is already there, so a value with modifiers
// alone reads "Ctrl + Shift" with no trailing plus.
std::string HotKeyText(uint16_t value) {
  if (value == 0) return kNoHotKeyText;
  std::string text;
  auto add = [&text](const std::string& part) {
    if (!text.empty()) text += " + ";
    text += part;
  };
  if (value & kHotKeyCtrl) add("Ctrl");
  if (value & kHotKeyShift) add("Shift");
  if (value & kHotKeyAlt) add("Alt");
  const auto vk = static_cast<uint8_t>(value & 0xFF);
  if (vk != 0) add(VirtualKeyName(vk));
  return text;
}

}  // namespace quorvane::recording
