#pragma once
// Atoms: numbers that stand for names, 0xC000 upwards, each with a reference
// count. Add gives the atom of a name (creating it) and adds a reference;
// Delete removes one and forgets the name at zero; Find only looks.
//
// On Linux the table lives in the process. On Windows it is the system's
// global atom table (GlobalAddAtomW), whose atoms outlive the process unless
// deleted: a table there deletes the references it still holds when it is
// destroyed.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace quorvane::platform {

class AtomTable {
 public:
  AtomTable() = default;
  ~AtomTable();
  AtomTable(const AtomTable&) = delete;
  AtomTable& operator=(const AtomTable&) = delete;

  uint16_t Find(const std::string& name) const;
  uint16_t Add(const std::string& name);  // 0 when the table is full
  void Delete(uint16_t atom);
  int References(uint16_t atom) const;  // 0 for an atom this table holds no reference to

 private:
  // The system's side (atom_numbers.cpp): a new atom for `name`, 0 when none
  // is left, and giving an atom back; called with the mutex held.
  uint16_t NewAtom(const std::string& name);
  void ReleaseAtom(uint16_t atom);

  struct Entry {
    std::string name;
    int references = 0;
  };
  mutable std::mutex mutex_;
  std::map<uint16_t, Entry> entries_;
};

// The process-wide table the hotkey ids come from.
AtomTable& GlobalAtoms();

}  // namespace quorvane::platform
