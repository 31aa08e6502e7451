#pragma once
// The two global hotkeys' registrations (entry 0 start/pause, entry 1 stop)
// and their rules, apart from any window: each entry takes its id from an
// atom named after the box's value (HotKeyAtomName), found in the
// program's own atom table or added to the shared one; both boxes may hold
// the same combination, and then share the atom, whose references keep it
// until both let go. A value with modifiers only (the user is still typing)
// or a cleared box changes nothing registered: the old hotkey stays.

#include <array>
#include <cstdint>
#include <memory>

namespace quorvane::platform {
class AtomTable;
class SystemHotKeys;
}  // namespace quorvane::platform

namespace quorvane::recording {

class HotKeyRegistrations {
 public:
  struct Entry {
    uint16_t Atom = 0;        // 0: the entry holds no atom
    uint16_t Modifiers = 0;   // 1 Alt, 2 Ctrl, 4 Shift
    uint16_t VirtualKey = 0;  // 0: no key
    bool Registered = false;  // the hotkey of this entry is registered
  };

  enum class Outcome {
    kRegistered,  // the new combination is registered
    kKept,        // no key in the value: the old hotkey stays
    kNoAtom,      // the atom table is full: nothing registered
    kConflict,    // held by another program or by the other entry
  };

  // `keys`: the system's hotkeys, owned by the caller and outliving this.
  explicit HotKeyRegistrations(platform::SystemHotKeys& keys);
  ~HotKeyRegistrations();
  HotKeyRegistrations(const HotKeyRegistrations&) = delete;
  HotKeyRegistrations& operator=(const HotKeyRegistrations&) = delete;

  // Start-up registration of both values, in order; whether each one was
  // registered (an entry that fails keeps its atom and combination).
  std::array<bool, 2> RegisterBoth(uint16_t start_pause, uint16_t stop);
  // Entry `index`'s value changed. Its own registration and atom go first
  // (never the other entry's, even when they share the atom).
  Outcome Change(int index, uint16_t value);
  // Unregisters both entries and lets their atoms go.
  void ReleaseAll();

  // The entry whose combination this is (0 or 1; the start/pause one when
  // both hold it), or -1.
  int Match(uint16_t modifiers, uint16_t virtual_key) const;

  const Entry& entry(int index) const { return entries_[index & 1]; }

 private:
  void SetCombination(Entry& e, uint16_t value);
  void ObtainAtom(Entry& e, uint16_t value);
  bool Register(Entry& e);
  void Release(Entry& e);

  platform::SystemHotKeys& keys_;
  std::unique_ptr<platform::AtomTable> local_atoms_;  // looked in, never added to
  std::array<Entry, 2> entries_{};
};

}  // namespace quorvane::recording
