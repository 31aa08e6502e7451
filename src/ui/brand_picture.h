#pragma once
// The decoration at the bottom right of the main window: the product name
// over a strip of grass, 255 x 168 pixels on a transparent background, drawn
// once at start-up.

#include <QPixmap>

namespace quorvane::ui {

inline constexpr int kBrandPictureWidth = 255;
inline constexpr int kBrandPictureHeight = 168;

QPixmap DrawBrandPicture();

}  // namespace quorvane::ui
