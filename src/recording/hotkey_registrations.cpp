/*
 * Keeps two hotkeys registered with the system, using an atom as each registration's id. A value
 * is split into modifiers and key, an atom is obtained for it, and the combination is registered
 * under that atom; Release undoes the last two steps. RegisterBoth releases nothing first, so it
 * expects entries that hold no atom.
 */
#include "recording/hotkey_registrations.h"

#include <string>

#include "platform/atom_table.h"
#include "platform/system_hotkeys.h"
#include "recording/hotkey_value.h"

namespace quorvane::recording {

HotKeyRegistrations::HotKeyRegistrations(platform::SystemHotKeys& keys)
    : keys_(keys), local_atoms_(std::make_unique<platform::AtomTable>()) {}

// Defined here because destroying local_atoms_ needs the complete AtomTable type, which the header
// only declares. It does not call ReleaseAll.
HotKeyRegistrations::~HotKeyRegistrations() = default;

void HotKeyRegistrations::SetCombination(Entry& e, uint16_t value) {
  const SplitKey k = SplitHotKey(value);
  e.Modifiers = k.Modifiers;
  e.VirtualKey = k.VirtualKey;
}

void HotKeyRegistrations::ObtainAtom(Entry& e, uint16_t value) {
  const std::string name = HotKeyAtomName(value);
  e.Atom = local_atoms_->Find(name);
  if (e.Atom == 0) e.Atom = platform::GlobalAtoms().Add(name);
}

bool HotKeyRegistrations::Register(Entry& e) {
  e.Registered = keys_.Register(e.Atom, e.Modifiers, e.VirtualKey);
  return e.Registered;
}

// Unregistering needs the atom as its id, so it comes before the atom is deleted. Clearing Atom
// makes a second call do nothing.
void HotKeyRegistrations::Release(Entry& e) {
  if (e.Atom == 0) return;
  if (e.Registered) keys_.Unregister(e.Atom);
  e.Registered = false;
  platform::GlobalAtoms().Delete(e.Atom);
  e.Atom = 0;
}

std::array<bool, 2> HotKeyRegistrations::RegisterBoth(uint16_t start_pause, uint16_t stop) {
  const uint16_t values[2] = {start_pause, stop};
  for (int i = 0; i < 2; ++i) SetCombination(entries_[i], values[i]);
  std::array<bool, 2> registered{};
  for (int i = 0; i < 2; ++i) {
    Entry& e = entries_[i];
    ObtainAtom(e, values[i]);
    // An entry with no atom has nothing to register and is no conflict.
    registered[i] = e.Atom == 0 || Register(e);
  }
  return registered;
}

HotKeyRegistrations::Outcome HotKeyRegistrations::Change(int index, uint16_t value) {
  // The mask keeps the index inside the array: 2 selects entry 0.
  Entry& e = entries_[index & 1];
  SetCombination(e, value);
  if (e.VirtualKey == 0) return Outcome::kKept;
  // Letting go first keeps a repeated choice of the same combination from colliding with this
  // entry's own registration. If the new one then fails, the old one is already gone.
  Release(e);
  ObtainAtom(e, value);
  if (e.Atom == 0) return Outcome::kNoAtom;
  return Register(e) ? Outcome::kRegistered : Outcome::kConflict;
}

void HotKeyRegistrations::ReleaseAll() {
  for (Entry& e : entries_) Release(e);
}

// Modifiers must be equal, not merely included: Ctrl+Shift+A does not match an entry for Ctrl+A.
int HotKeyRegistrations::Match(uint16_t modifiers, uint16_t virtual_key) const {
  for (int i = 0; i < 2; ++i) {
    if (virtual_key == entries_[i].VirtualKey && modifiers == entries_[i].Modifiers) return i;
  }
  return -1;
}

}  // namespace quorvane::recording
