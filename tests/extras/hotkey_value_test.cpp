#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>

#include "platform/atom_table.h"
#include "platform/system_hotkeys.h"
#include "platform/x11/x11_hotkeys.h"
#include "recording/hotkey_registrations.h"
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

// The system's hotkeys as a table: a combination is held by one id at a time,
// and some are held by another program.
class FakeHotKeys : public quorvane::platform::SystemHotKeys {
 public:
  bool connected() const override { return true; }
  bool Register(int id, uint16_t modifiers, uint16_t key) override {
    const int combination = modifiers << 8 | key;
    if (held.count(combination) || taken.count(combination)) return false;
    held[combination] = id;
    return true;
  }
  bool Unregister(int id) override {
    return std::erase_if(held, [id](const auto& entry) { return entry.second == id; }) > 0;
  }
  bool Holds(uint16_t modifiers, uint16_t key) const { return held.count(modifiers << 8 | key) > 0; }
  std::map<int, int> held;  // combination -> id
  std::set<int> taken;      // by another program
};

TEST(HotKeyRegistrations, ChangesKeepTheOtherEntryAndTheOldKeyWhileTyping) {
  using Outcome = HotKeyRegistrations::Outcome;
  using quorvane::platform::GlobalAtoms;
  FakeHotKeys keys;
  keys.taken.insert(kModAlt << 8 | 0x70);  // Alt+F1 is another program's
  HotKeyRegistrations r(keys);

  // Start-up: the taken one fails but keeps its atom; both boxes Ctrl+F9 share one.
  EXPECT_EQ(r.RegisterBoth(0x8070, 0x8071), (std::array<bool, 2>{false, true}));
  EXPECT_NE(r.entry(0).Atom, 0);
  EXPECT_FALSE(r.entry(0).Registered);
  r.ReleaseAll();
  EXPECT_EQ(r.RegisterBoth(0x4078, 0x4078), (std::array<bool, 2>{true, false}));
  const uint16_t shared = r.entry(0).Atom;
  EXPECT_EQ(r.entry(1).Atom, shared);
  EXPECT_EQ(GlobalAtoms().References(shared), 2);
  EXPECT_EQ(r.Match(kModControl, 0x78), 0);  // start/pause wins the shared key

  struct Step {
    int entry;
    uint16_t value;
    Outcome outcome;
  };
  const Step steps[] = {
      {1, 0x4000, Outcome::kKept},        // Ctrl held, no key yet: nothing changes
      {1, 0x0000, Outcome::kKept},        // a cleared box: likewise
      {1, 0x4079, Outcome::kRegistered},  // Ctrl+F10; start/pause keeps Ctrl+F9
      {1, 0x4078, Outcome::kConflict},    // start/pause's own combination
      {0, 0x8070, Outcome::kConflict},    // another program's
      {0, 0x8072, Outcome::kRegistered},  // Alt+F3
  };
  for (const Step& s : steps) EXPECT_EQ(r.Change(s.entry, s.value), s.outcome) << s.value;
  EXPECT_TRUE(keys.Holds(kModAlt, 0x72));
  EXPECT_FALSE(keys.Holds(kModControl, 0x78));     // start/pause let it go with its change
  EXPECT_EQ(GlobalAtoms().References(shared), 1);  // the stop entry's conflicting value holds it
  EXPECT_EQ(r.Match(kModAlt, 0x72), 0);
  EXPECT_EQ(r.Match(kModControl, 0x78), 1);
  EXPECT_EQ(r.Match(kModControl, 0x79), -1);

  r.ReleaseAll();
  EXPECT_TRUE(keys.held.empty());
  EXPECT_EQ(GlobalAtoms().References(shared), 0);
}

}  // namespace
