#pragma once
// Fonts the windows use: Tahoma (regular and bold) as the default font, 11
// pixels high, and the FontAwesome icon font; Chinese texts fall back to the
// system's CJK font through fontconfig.

#include <QFont>
#include <QString>

namespace quorvane::ui {

// Loads the font files once and makes Tahoma, 11 pixels high, the
// application's default font. Missing files are skipped: Qt then picks the
// nearest font it has.
void LoadApplicationFonts();

// The family name of the icon font ("FontAwesome" once loaded).
QString IconFontFamily();

// A Tahoma font of `pixelHeight` pixels.
QFont TahomaFont(int pixelHeight, bool bold = false);

}  // namespace quorvane::ui
