// The held mouse buttons on Windows: the asynchronous key state of the
// (physical) left and right buttons, which any thread may read.
#include "platform/pointer_buttons.h"

#include <windows.h>

namespace quorvane::platform {

// The key state needs nothing kept.
struct PointerButtons::Native {};

PointerButtons::PointerButtons() = default;
PointerButtons::~PointerButtons() = default;

int PointerButtons::Held() {
  // With the buttons swapped, the physical left button reports as VK_RBUTTON.
  const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
  const bool left = (GetAsyncKeyState(swapped ? VK_RBUTTON : VK_LBUTTON) & 0x8000) != 0;
  const bool right = (GetAsyncKeyState(swapped ? VK_LBUTTON : VK_RBUTTON) & 0x8000) != 0;
  return (left ? 1 : 0) | (right ? 2 : 0);
}

}  // namespace quorvane::platform
