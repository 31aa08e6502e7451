// The atom table on Windows: the system's global atom table. Each name this
// table holds has one system reference, taken by its first Add and given
// back by its last Delete or by the destructor (a global atom outlives the
// process that made it otherwise).
#include "platform/atom_table.h"

#include <windows.h>

#include "platform/win32/utf16.h"

namespace quorvane::platform {

AtomTable::~AtomTable() {
  for (const auto& [atom, entry] : entries_) GlobalDeleteAtom(atom);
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
  const ATOM atom = GlobalAddAtomW(Utf8ToWide(name).c_str());
  if (atom == 0) return 0;
  entries_[atom] = Entry{name, 1};
  return atom;
}

void AtomTable::Delete(uint16_t atom) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(atom);
  if (it == entries_.end() || --it->second.references > 0) return;
  GlobalDeleteAtom(atom);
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
