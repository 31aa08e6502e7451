#pragma once
// The pause flag of a recording. RecordingControl owns the one instance and
// is the only writer; the capture threads read it through the address the
// command builder hands them ("-pause_pointer"), with atomic loads of a
// 32-bit integer.

#include <atomic>
#include <cstdint>

namespace quorvane::recording {

using PauseFlag = std::atomic<int32_t>;

// The capture side reads the address as a plain 32-bit integer.
static_assert(sizeof(PauseFlag) == sizeof(int32_t));
static_assert(PauseFlag::is_always_lock_free);

}  // namespace quorvane::recording
