#pragma once
// One still picture of the whole monitor on Wayland, where a program cannot
// read the screen itself: a short ScreenCast portal session without the
// pointer, its PipeWire stream's first picture copied out, and the session
// closed again.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::platform {

struct ScreenSnapshot {
  int width = 0;   // physical pixels
  int height = 0;
  std::vector<uint8_t> bgra;  // width * 4 bytes a row
};

// Null with a message in *error when the portal refuses or no picture came.
std::optional<ScreenSnapshot> TakeScreenSnapshot(std::string* error);

}  // namespace quorvane::platform
