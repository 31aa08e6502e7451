#pragma once
// The main window's character image list: icons drawn from glyphs of the
// FontAwesome font. 0 play, 1 pause, 2 stop, 3 list, 4 play in a circle,
// 5 picture.

#include <QColor>
#include <QIcon>

namespace quorvane::ui {

inline constexpr int kCharIconCount = 6;

// The glyph of entry `index` (0..5); 0 for an index outside the list.
char16_t CharIconGlyph(int index);

// Entry `index` drawn in `color` on a transparent square of `size` pixels,
// with a paler version for the disabled state.
QIcon CharIcon(int index, const QColor& color, int size = 16);

}  // namespace quorvane::ui
