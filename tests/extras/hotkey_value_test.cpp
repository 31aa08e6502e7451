#include <gtest/gtest.h>

#include "platform/x11/x11_hotkeys.h"
#include "recording/hotkey_value.h"

namespace {

using namespace quorvane::recording;

TEST(HotKeyValue, SplitsIntoModifiersAndKey) {
  struct Case {
    uint16_t value;
    uint16_t modifiers, key;
  };
  const Case cases[] = {
      {0x8070, kModAlt, 0x70},                            // Alt+F1
      {0x6052, kModControl | kModShift, 0x52},            // Ctrl+Shift+R
      {0xE041, kModAlt | kModControl | kModShift, 0x41},  // all three
      {0x4000, kModControl, 0},                           // Ctrl held, no key yet
      {0x1F78, 0, 0x78},                                  // unused bits 8-12 ignored
  };
  for (const Case& c : cases) {
    const SplitKey k = SplitHotKey(c.value);
    EXPECT_EQ(k.Modifiers, c.modifiers) << c.value;
    EXPECT_EQ(k.VirtualKey, c.key) << c.value;
  }
  EXPECT_EQ(HotKeyAtomName(0x6052), "Quorvane_24658");
  EXPECT_EQ(HotKeyAtomName(0x8070), "Quorvane_32880");
}

TEST(HotKeyValue, PlainOrShiftOnlyKeysAreTakenWithAlt) {
  struct Case {
    uint8_t vk;
    bool shift, ctrl, alt;
    uint16_t value;
  };
  const Case cases[] = {
      {0x70, false, false, false, 0x8070},  // F1 -> Alt+F1
      {0x41, true, false, false, 0xA041},   // Shift+A -> Shift+Alt+A
      {0x78, false, true, false, 0x4078},   // Ctrl+F9 stays
      {0x52, true, true, false, 0x6052},    // Ctrl+Shift+R stays
      {0x71, false, false, true, 0x8071},   // Alt+F2 stays
      {0, false, true, false, 0x4000},      // modifiers only: no Alt added
      {0, false, false, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HotKeyValueFromInput(c.vk, c.shift, c.ctrl, c.alt), c.value) << int(c.vk);
  }
  EXPECT_EQ(HotKeyText(0x8070), "Alt + F1");
  EXPECT_EQ(HotKeyText(0x6052), "Ctrl + Shift + R");
  EXPECT_EQ(HotKeyText(0x4000), "Ctrl");
  EXPECT_EQ(HotKeyText(0x8065), "Alt + Num 5");
}

TEST(AtomTable, CountsReferencesPerName) {
  quorvane::platform::AtomTable table;
  EXPECT_EQ(table.Find("Quorvane_32880"), 0);
  const uint16_t a = table.Add("Quorvane_32880");
  ASSERT_GE(a, 0xC000);
  EXPECT_EQ(table.Add("Quorvane_32880"), a);
  EXPECT_EQ(table.References(a), 2);
  const uint16_t b = table.Add("Quorvane_32881");
  EXPECT_NE(b, a);
  table.Delete(a);
  EXPECT_EQ(table.Find("Quorvane_32880"), a);
  table.Delete(a);
  EXPECT_EQ(table.Find("Quorvane_32880"), 0);
  EXPECT_EQ(table.References(b), 1);
}

TEST(HotKeyValue, VirtualKeysMapToKeysyms) {
  using quorvane::platform::VirtualKeyToKeysym;
  EXPECT_EQ(VirtualKeyToKeysym(0x70), 0xFFBEu);  // F1
  EXPECT_EQ(VirtualKeyToKeysym(0x52), 0x72u);    // r
  EXPECT_EQ(VirtualKeyToKeysym(0x35), 0x35u);    // 5
  EXPECT_EQ(VirtualKeyToKeysym(0x60), 0xFFB0u);  // keypad 0
  EXPECT_EQ(VirtualKeyToKeysym(0xFF), 0u);
}

}  // namespace
