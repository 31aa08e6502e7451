/*
 * Blends a pointer picture into a BGRA frame in software, and tells whether a repeated drawing
 * would come out the same. The import slot decides that second answer first, and the callbacks in
 * PointerLookSlot are asked only when another routine is installed.
 */
#include "platform/draw_icon.h"

#include <algorithm>
#include <atomic>

namespace quorvane::platform {

bool SystemDrawIcon(ImageTarget& target, int x, int y, const CursorImage& icon) {
  if (!target.bgra || icon.width <= 0 || icon.height <= 0 ||
      icon.argb.size() < static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height)) {
    return false;
  }
  const int x0 = std::max(0, x);
  const int y0 = std::max(0, y);
  const int x1 = std::min(target.width, x + icon.width);
  const int y1 = std::min(target.height, y + icon.height);
  for (int ty = y0; ty < y1; ++ty) {
    uint8_t* row = target.bgra + static_cast<size_t>(ty) * static_cast<size_t>(target.stride);
    // Source rows and columns are offset by the unclipped position: with x = -3, target column 0
    // reads source column 3.
    const uint32_t* src = icon.argb.data() + static_cast<size_t>(ty - y) * static_cast<size_t>(icon.width);
    for (int tx = x0; tx < x1; ++tx) {
      const uint32_t p = src[tx - x];
      const uint32_t a = p >> 24;
      if (a == 0) continue;
      uint8_t* d = row + static_cast<size_t>(tx) * 4;
      const uint32_t inv = 255 - a;
      // Premultiplied source over an opaque destination.
      d[0] = static_cast<uint8_t>((p & 0xFF) + (d[0] * inv + 127) / 255);
      // Adding 127 rounds to nearest: colour 128 at alpha 128 over 100 gives 128 + 12827 / 255 =
      // 178.
      d[1] = static_cast<uint8_t>(((p >> 8) & 0xFF) + (d[1] * inv + 127) / 255);
      d[2] = static_cast<uint8_t>(((p >> 16) & 0xFF) + (d[2] * inv + 127) / 255);
      d[3] = 255;
    }
  }
  return true;
}

PointerLookProcs* PointerLookSlot() {
  static PointerLookProcs look;
  return &look;
}

bool PointerLookUnchanged() {
  if (std::atomic_ref<DrawIconProc>(*DrawIconImportSlot()).load(std::memory_order_acquire) == &SystemDrawIcon)
    return true;
  const PointerLookProcs& look = *PointerLookSlot();
  // A missing callback counts as changed, so the pointer is drawn again.
  return look.now && look.drawn && look.now() == look.drawn();
}

}  // namespace quorvane::platform
