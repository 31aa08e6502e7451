// Atom numbers where the table lives in the process: the lowest free number
// from 0xC000 up, given back to the table alone.
#include "platform/atom_table.h"

namespace quorvane::platform {

uint16_t AtomTable::NewAtom(const std::string& /*name*/) {
  for (uint32_t atom = 0xC000; atom <= 0xFFFF; ++atom) {
    if (entries_.find(static_cast<uint16_t>(atom)) == entries_.end()) return static_cast<uint16_t>(atom);
  }
  return 0;
}

void AtomTable::ReleaseAtom(uint16_t /*atom*/) {}

}  // namespace quorvane::platform
