#pragma once
// The program's pink look: a palette and a style sheet derived from one base
// pink, applied to the whole application so every window follows it. The hue
// offset (0..360, the main window's slider) turns every colour around the
// colour wheel.

#include <QColor>

namespace quorvane::ui {

struct ThemeColors {
  QColor accent;       // buttons, filled slider, title bar
  QColor accentDark;   // borders of buttons, captions of group boxes
  QColor accentLight;  // button gradient top, hover
  QColor window;       // window background
  QColor card;         // group box background
  QColor border;       // group boxes, edits, combo boxes
  QColor text;
};

// The colours for a hue offset; offsets outside 0..360 wrap around.
ThemeColors ThemeColorsForHue(int hueOffset);

// Applies the look with `hueOffset` to the application. Cheap when the
// offset is already applied.
void ApplyTheme(int hueOffset);

// The offset applied last (0 before the first ApplyTheme).
int CurrentThemeHue();

}  // namespace quorvane::ui
