#include "recording/click_highlight.h"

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

}  // namespace

bool InstallClickHighlight(ClickHighlightPictures pictures, HeldButtons held) {
  g_pictures = std::move(pictures);
  g_held = std::move(held);
  // Where the system draws icons itself, the pictures become its icons.
  for (platform::CursorImage* picture : {&g_pictures.left, &g_pictures.right, &g_pictures.both})
    platform::MakeSystemIcon(*picture);
  if (g_installed) return true;
  // Redirecting twice would make the hook its own "system" routine.
  g_installed = platform::RedirectDrawIcon(&DrawIconHook, &g_system_draw_icon);
  return g_installed;
}

bool DrawIconHook(platform::ImageTarget& target, int x, int y, const platform::CursorImage& icon) {
  const int state = g_held ? g_held() : PointerButtonMask().Held();
  const platform::CursorImage* drawn = &icon;
  switch (state & 3) {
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
