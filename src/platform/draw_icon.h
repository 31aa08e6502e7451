#pragma once
// Pointer drawing. The capture source draws the pointer into each frame
// through the replaceable entry DrawIconImportSlot(), never by calling
// SystemDrawIcon directly, so that the click-highlighting hook can put its own
// routine into the slot. On Windows the pointer is drawn by user32's DrawIcon
// as the program imports it, and the hook goes into the import table entry
// for it of the executable or DLL the capture code is in (RedirectDrawIcon).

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
  // The system's own icon of the same picture where the system draws icons
  // itself (an HICON on Windows), 0 elsewhere. Not owned: whoever made the
  // picture keeps it alive while the picture is in use.
  uintptr_t system_icon = 0;
};

// A BGRA picture to draw into.
struct ImageTarget {
  uint8_t* bgra = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row
  // The device context that holds the picture where the system draws into
  // one (a memory DC on Windows), 0 elsewhere.
  uintptr_t system_dc = 0;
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

// Puts `hook` in the way of every pointer drawing of the program and hands
// the routine that drew before through `system`, which the hook calls to
// draw. On Windows that is the import-table entry for user32!DrawIcon of the
// executable or DLL this code is in, so every DrawIcon call of it reaches the hook;
// elsewhere the slot above. False, and nothing changed, when the entry
// cannot be found or written. The redirection lasts until the process ends.
bool RedirectDrawIcon(DrawIconProc hook, DrawIconProc* system);

// Gives `picture` the system's own icon where the system draws icons itself
// (on Windows an icon made from its pixels, kept until the process ends, so
// that user32's DrawIcon can draw it); elsewhere there is nothing to do.
// Returns whether the picture can be drawn.
bool MakeSystemIcon(CursorImage& picture);

}  // namespace quorvane::platform
