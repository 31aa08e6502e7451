#pragma once
// Pointer drawing. The capture source draws the pointer into each frame
// through the replaceable entry DrawIconImportSlot(), never by calling
// SystemDrawIcon directly, so that the click-highlighting hook can put its own
// routine into the slot.

#include <cstdint>
#include <vector>

namespace quorvane::platform {

// A pointer picture: 32-bit ARGB pixels, alpha premultiplied (as XFixes
// hands them), with its hotspot.
struct CursorImage {
  int width = 0;
  int height = 0;
  int xhot = 0;
  int yhot = 0;
  std::vector<uint32_t> argb;  // width * height
};

// A BGRA picture to draw into.
struct ImageTarget {
  uint8_t* bgra = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row
};

// Draws `icon` with its top-left corner at (x, y) of `target`, clipped to the
// target. Returns false when it cannot draw (an empty icon, a null target).
using DrawIconProc = bool (*)(ImageTarget& target, int x, int y, const CursorImage& icon);

// The system's drawing routine: alpha-blends the icon.
bool SystemDrawIcon(ImageTarget& target, int x, int y, const CursorImage& icon);

// The program's import slot for DrawIcon, and the stub through which every
// call goes: callers call CallDrawIcon, which jumps through the slot.
DrawIconProc* DrawIconImportSlot();
bool CallDrawIcon(ImageTarget& target, int x, int y, const CursorImage& icon);

// What a replaced drawing routine shows beside the pointer's picture and place
// (the click highlighting: the buttons held), as a number: equal numbers,
// equal drawings. `now` answers for a drawing made now, `drawn` for the
// routine's last drawing. Set by whoever replaces the routine, before any
// capture thread exists. A still frame with the pointer in it is repeated
// rather than drawn again only when the routine is the system's, or when both
// are set and agree.
struct PointerLookProcs {
  int (*now)() = nullptr;
  int (*drawn)() = nullptr;
};
PointerLookProcs* PointerLookSlot();
// Whether a drawing made now would look like the routine's last one, for the
// same pointer picture at the same place.
bool PointerLookUnchanged();

}  // namespace quorvane::platform
