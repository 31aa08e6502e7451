#pragma once
// Which mouse buttons are held right now, from the pointer's button mask on
// an X connection of its own. Safe to call from any thread: the connection is
// guarded by its own lock.

#include <memory>
#include <mutex>

namespace quorvane::platform {

class X11Connection;

class PointerButtons {
 public:
  PointerButtons();
  ~PointerButtons();
  PointerButtons(const PointerButtons&) = delete;
  PointerButtons& operator=(const PointerButtons&) = delete;

  // Bit 0 the left button, bit 1 the right one; 0 when the pointer cannot be
  // read.
  int Held();

 private:
  std::mutex mutex_;
  std::unique_ptr<X11Connection> connection_;
  bool tried_ = false;
};

}  // namespace quorvane::platform
