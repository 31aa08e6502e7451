#pragma once
// One still picture of the whole monitor on Wayland, where a program cannot
// read the screen itself: a short ScreenCast portal session without the
// pointer, its PipeWire stream's first picture copied out, and the session
// closed again. With the restore token of an earlier session the portal
// does not ask the user again.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::platform {

struct ScreenSnapshot {
  int width = 0;  // physical pixels
  int height = 0;
  std::vector<uint8_t> bgra;  // width * 4 bytes a row
  std::string restore_token;  // the portal's token for the next session
};

// Null with a message in *error when the portal refuses or no picture came.
std::optional<ScreenSnapshot> TakeScreenSnapshot(const std::string& restore_token, std::string* error);

}  // namespace quorvane::platform
