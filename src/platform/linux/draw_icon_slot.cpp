// The pointer-drawing slot where the program draws the pointer itself (X11,
// Wayland): a routine pointer that starts at SystemDrawIcon.
#include <atomic>

#include "platform/draw_icon.h"
#include "platform/import_slot.h"

namespace quorvane::platform {

namespace {
DrawIconProc g_draw_icon_slot = &SystemDrawIcon;
}

DrawIconProc* DrawIconImportSlot() { return &g_draw_icon_slot; }

bool CallDrawIcon(ImageTarget& target, int x, int y, const CursorImage& icon) {
  // The slot is written once, before any capture thread exists; an atomic
  // read keeps the compiler from caching it anyway.
  const DrawIconProc proc = std::atomic_ref<DrawIconProc>(g_draw_icon_slot).load(std::memory_order_acquire);
  return proc(target, x, y, icon);
}

bool RedirectDrawIcon(DrawIconProc hook, DrawIconProc* system) {
  return PatchImportSlot(DrawIconImportSlot(), hook, system);
}

bool MakeSystemIcon(CursorImage& picture) {
  return picture.width > 0 && picture.height > 0 &&
         picture.argb.size() >= static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
}

}  // namespace quorvane::platform
