#pragma once
// Redirecting an import: every call the program makes to an imported routine
// goes through its slot (see draw_icon.h), so storing another routine there
// sends all later calls to it.

#include <atomic>

namespace quorvane::platform {

// Stores `new_target` in `slot` and hands the routine it held before through
// `old_target`. The old target is delivered before the slot is changed, so a
// caller that forwards to it never sees it unset. False, and nothing changed,
// when there is no slot. The store is one atomic pointer write: callers on
// other threads see either the old or the new routine.
template <typename Proc>
bool PatchImportSlot(Proc* slot, Proc new_target, Proc* old_target) {
  if (slot == nullptr) return false;
  std::atomic_ref<Proc> entry(*slot);
  if (old_target) *old_target = entry.load(std::memory_order_acquire);
  entry.store(new_target, std::memory_order_release);
  return true;
}

}  // namespace quorvane::platform
