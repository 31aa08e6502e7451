#pragma once
// The test desktop's screen, seen from the tests' own X connection: a known
// picture over the whole screen, windows of one colour, the pointer, and
// reading pixels back.

#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct _XDisplay Display;

namespace quorvane::capture::testing {

// The colour the known picture has at screen point (x, y), as 0xRRGGBB:
// every point of a 1920x1080 screen has its own colour.
inline uint32_t PatternAt(int x, int y) {
  const uint32_t r = static_cast<uint32_t>(x) & 0xFF;
  const uint32_t g = static_cast<uint32_t>(y) & 0xFF;
  const uint32_t b = ((static_cast<uint32_t>(x) >> 8) << 4 | (static_cast<uint32_t>(y) >> 8)) & 0xFF;
  return r << 16 | g << 8 | b;
}

class TestScreen {
 public:
  TestScreen();  // opens $DISPLAY
  ~TestScreen();
  TestScreen(const TestScreen&) = delete;
  TestScreen& operator=(const TestScreen&) = delete;

  Display* display() const { return display_; }
  int width() const;
  int height() const;

  // An unmanaged window over the whole screen showing the known picture.
  unsigned long ShowPattern();
  // A window of one colour (0xRRGGBB); managed by the window manager unless
  // `override_redirect`. Waits until it is mapped (and framed, when managed).
  unsigned long ShowWindow(int x, int y, int w, int h, uint32_t rgb, bool override_redirect);
  void Destroy(unsigned long window);

  // Pointer moved with XTest, and the current pointer picture's hotspot.
  void MovePointer(int x, int y);
  void PointerHotspot(int* xhot, int* yhot, int* w, int* h, std::vector<uint32_t>* argb);

  // The screen's pixels as 0xRRGGBB, read with XGetImage.
  uint32_t PixelAt(int x, int y);

  // A window's position (relative to its parent) and size; false when it
  // cannot be read.
  bool Geometry(unsigned long window, int* x, int* y, int* w, int* h);
  // Asks for the window to be moved (through the window manager when managed).
  void Move(unsigned long window, int x, int y);

  // Direct children of the root window right now.
  int TopLevelWindowCount();

  void Sync();

 private:
  Display* display_ = nullptr;
  std::vector<unsigned long> windows_;
  unsigned long pattern_pixmap_ = 0;
};

// 0xRRGGBB of the BGRA pixel at (x, y) of a frame of width `w`.
inline uint32_t FramePixel(const uint8_t* bgra, int w, int x, int y) {
  const uint8_t* p = bgra + (static_cast<size_t>(y) * w + x) * 4;
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

}  // namespace quorvane::capture::testing
