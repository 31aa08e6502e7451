#include "recording/click_highlight.h"

#include <atomic>
#include <utility>

#include "platform/pointer_buttons.h"

namespace quorvane::recording {

namespace {

// Written on the GUI thread before any capture thread exists, then only read.
ClickHighlightPictures g_pictures;
HeldButtons g_held;
platform::DrawIconProc g_system_draw_icon = nullptr;
bool g_installed = false;

// Made once and never destroyed: its X connection needs the X11 layer's own
// tables, which may already be gone while the program's statics are torn down.
platform::PointerButtons& PointerButtonMask() {
  static auto* buttons = new platform::PointerButtons;
  return *buttons;
}

// The buttons shown by the hook's last drawing (bits as HeldButtons).
std::atomic<int> g_drawn_buttons{0};

int HeldNow() { return (g_held ? g_held() : PointerButtonMask().Held()) & 3; }
int HeldDrawn() { return g_drawn_buttons.load(std::memory_order_relaxed); }

}  // namespace

bool InstallClickHighlight(ClickHighlightPictures pictures, HeldButtons held) {
  g_pictures = std::move(pictures);
  g_held = std::move(held);
  // Where the system draws icons itself, the pictures become its icons.
  for (platform::CursorImage* picture : {&g_pictures.left, &g_pictures.right, &g_pictures.both})
    platform::MakeSystemIcon(*picture);
  if (g_installed) return true;
  // The hook's drawing changes with the buttons held: change tracking asks
  // for them before it repeats a still frame with the pointer in it.
  *platform::PointerLookSlot() = platform::PointerLookProcs{&HeldNow, &HeldDrawn};
  // Redirecting twice would make the hook its own "system" routine.
  g_installed = platform::RedirectDrawIcon(&DrawIconHook, &g_system_draw_icon);
  return g_installed;
}

bool DrawIconHook(platform::ImageTarget& target, int x, int y, const platform::CursorImage& icon) {
  const int state = HeldNow();
  g_drawn_buttons.store(state, std::memory_order_relaxed);
  const platform::CursorImage* drawn = &icon;
  switch (state) {
    case 1:
      drawn = &g_pictures.left;
      break;
    case 2:
      drawn = &g_pictures.right;
      break;
    case 3:
      drawn = &g_pictures.both;
      break;
    default:
      break;
  }
  const platform::DrawIconProc system = g_system_draw_icon ? g_system_draw_icon : &platform::SystemDrawIcon;
  return system(target, x, y, *drawn);
}

}  // namespace quorvane::recording
