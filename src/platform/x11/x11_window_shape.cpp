/*
 * Checks for a compositing manager through its selection owner, and cuts a window down to a byte
 * mask by way of a 1-bit pixmap. Shaping first packs the mask, then sets the background, then
 * applies the shape, all under one error trap whose result decides success.
 */
#include "platform/x11/x11_window_shape.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <bit>
#include <string>

#include "platform/x11/x11_error_trap.h"

namespace quorvane::platform {

namespace {

// The pixel value of an RGB colour in a TrueColor visual's layout.
unsigned long PixelOf(const Visual* visual, uint32_t rgb) {
  auto place = [](unsigned long mask, uint32_t value8) -> unsigned long {
    if (mask == 0) return 0;
    // For the mask 0xF800 the shift is 11 and the width 5 bits, so 0xFF becomes 31 and lands as
    // 0xF800.
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const unsigned long value = bits >= 8 ? (value8 << (bits - 8)) : (value8 >> (8 - bits));
    return (value << shift) & mask;
  };
  return place(visual->red_mask, (rgb >> 16) & 0xFF) | place(visual->green_mask, (rgb >> 8) & 0xFF) |
         place(visual->blue_mask, rgb & 0xFF);
}

}  // namespace

bool CompositorRunning(Display* display) {
  if (!display) return false;
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  const Atom selection = XInternAtom(display, name.c_str(), False);
  return selection != None && XGetSelectionOwner(display, selection) != None;
}

bool ShapeWindowToMask(Display* display, unsigned long window, const std::vector<uint8_t>& inside, int width,
                       int height, uint32_t rgb) {
  if (!display || window == 0 || width <= 0 || height <= 0 ||
      inside.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return false;
  }
  int event_base = 0, error_base = 0;
  if (!XShapeQueryExtension(display, &event_base, &error_base)) return false;
  XErrorTrap trap(display);
  // An XYBitmap in the bitmap layout XCreateBitmapFromData takes: rows padded
  // to whole bytes, the first pixel in the lowest bit.
  const int row_bytes = (width + 7) / 8;
  std::vector<char> bits(static_cast<size_t>(row_bytes) * static_cast<size_t>(height), 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = inside.data() + static_cast<size_t>(y) * width;
    char* out = bits.data() + static_cast<size_t>(y) * row_bytes;
    for (int x = 0; x < width; ++x) {
      // With a width of 10 a row takes 2 bytes, and pixel 9 sets bit 1 of the second byte.
      if (in[x]) out[x / 8] = static_cast<char>(out[x / 8] | (1 << (x % 8)));
    }
  }
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) && attributes.visual &&
      attributes.visual->c_class == TrueColor) {
    // Set before the shape changes, because the server paints newly exposed parts with the
    // background in force at that time. Other visual classes keep their background, since PixelOf
    // relies on colour masks.
    XSetWindowBackground(display, window, PixelOf(attributes.visual, rgb));
  }
  const Pixmap mask = XCreateBitmapFromData(display, window, bits.data(), static_cast<unsigned>(width),
                                            static_cast<unsigned>(height));
  if (mask == None) return false;
  XShapeCombineMask(display, window, ShapeBounding, 0, 0, mask, ShapeSet);
  // The server has combined the mask into the window's shape by then, so the pixmap is no longer
  // needed.
  XFreePixmap(display, mask);
  // Shape requests are queued and return no status, so a refusal can only be seen after the sync.
  return trap.Sync() == 0;
}

}  // namespace quorvane::platform
