#pragma once
// Hot-key values: one unsigned 16-bit number per key combination. Bits 0-7
// hold the virtual-key code (the Windows VK_ numbering, which the settings
// file keeps), 0x2000 is Shift, 0x4000 Ctrl, 0x8000 Alt.

#include <cstdint>
#include <string>
#include "recording/user_text.h"

namespace quorvane::recording {

inline constexpr uint16_t kHotKeyShift = 0x2000;
inline constexpr uint16_t kHotKeyCtrl = 0x4000;
inline constexpr uint16_t kHotKeyAlt = 0x8000;

// Registration modifier flags.
inline constexpr uint16_t kModAlt = 1;
inline constexpr uint16_t kModControl = 2;
inline constexpr uint16_t kModShift = 4;

struct SplitKey {
  uint16_t Modifiers = 0;   // kModAlt | kModControl | kModShift
  uint16_t VirtualKey = 0;  // 0: no key
};

SplitKey SplitHotKey(uint16_t value);

// "Quorvane_" followed by the value in decimal.
std::string HotKeyAtomName(uint16_t value);

// The value a hot-key box takes for a key typed with the given modifiers: a
// key with no modifier, or with Shift alone, is taken with Alt added.
// virtual_key 0 (only modifiers held so far) keeps the modifiers as they are.
uint16_t HotKeyValueFromInput(uint8_t virtual_key, bool shift, bool ctrl, bool alt);

// The name of a virtual key as a hot-key box shows it ("F1", "A", "Num 5");
// an unknown code gives its hexadecimal form.
std::string VirtualKeyName(uint8_t virtual_key);

// The text of a hot-key box: "Ctrl + Shift + Alt + key" with the parts held;
// kNoHotKeyText for 0.
inline constexpr char kNoHotKeyText[] = QUORVANE_TRANSLATE_NOOP("Recording", "无");
std::string HotKeyText(uint16_t value);

}  // namespace quorvane::recording
