#include "platform/atom_table.h"

namespace quorvane::platform {

AtomTable::~AtomTable() = default;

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
  for (uint32_t atom = 0xC000; atom <= 0xFFFF; ++atom) {
    if (entries_.find(static_cast<uint16_t>(atom)) == entries_.end()) {
      entries_[static_cast<uint16_t>(atom)] = Entry{name, 1};
      return static_cast<uint16_t>(atom);
    }
  }
  return 0;
}

void AtomTable::Delete(uint16_t atom) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(atom);
  if (it != entries_.end() && --it->second.references <= 0) entries_.erase(it);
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
