#pragma once
// Which mouse buttons are held right now, from the pointer's button mask on
// an X connection of its own. Safe to call from any thread: the connection is
// guarded by its own lock.

#include <mutex>

typedef struct _XDisplay Display;

namespace quorvane::platform {

class PointerButtons {
 public:
  PointerButtons() = default;
  ~PointerButtons();
  PointerButtons(const PointerButtons&) = delete;
  PointerButtons& operator=(const PointerButtons&) = delete;

  // Bit 0 the left button, bit 1 the right one; 0 when the pointer cannot be
  // read.
  int Held();

 private:
  std::mutex mutex_;
  Display* display_ = nullptr;
  bool tried_ = false;
};

}  // namespace quorvane::platform
