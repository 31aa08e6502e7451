#pragma once
// Which mouse buttons are held right now: the pointer's button mask on a
// connection of its own to the X server, the asynchronous key state on
// Windows. Safe to call from any thread.

#include <memory>

namespace quorvane::platform {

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
  // What the system needs to read the buttons (an X connection and its lock).
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace quorvane::platform
