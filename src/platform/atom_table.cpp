/*
 * Keeps a map from atom number to name and reference count behind one mutex, with lookups by name
 * scanning the whole map. NewAtom and ReleaseAtom run once per entry, not once per reference.
 */
#include "platform/atom_table.h"

namespace quorvane::platform {

AtomTable::~AtomTable() {
  for (const auto& [atom, entry] : entries_) ReleaseAtom(atom);
}

uint16_t AtomTable::Find(const std::string& name) const {
  std::lock_guard lock(mutex_);
  for (const auto& [atom, entry] : entries_) {
    if (entry.name == name) return atom;
  }
  return 0;
}

uint16_t AtomTable::Add(const std::string& name) {
  std::lock_guard lock(mutex_);
  for (auto& [atom, entry] : entries_) {
    if (entry.name == name) {
      ++entry.references;
      return atom;
    }
  }
  const uint16_t atom = NewAtom(name);
  // A zero from NewAtom is returned but not stored, so 0 stays free to mean "not found" in Find.
  if (atom != 0) entries_[atom] = Entry{name, 1};
  return atom;
}

void AtomTable::Delete(uint16_t atom) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(atom);
  // An unknown atom is ignored. After two Adds of a name, the first Delete only lowers the count
  // from 2 to 1.
  if (it == entries_.end() || --it->second.references > 0) return;
  ReleaseAtom(atom);
  entries_.erase(it);
}

int AtomTable::References(uint16_t atom) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(atom);
  return it == entries_.end() ? 0 : it->second.references;
}

AtomTable& GlobalAtoms() {
  static AtomTable table;
  return table;
}

}  // namespace quorvane::platform
