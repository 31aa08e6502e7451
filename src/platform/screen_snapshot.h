#pragma once
// One still picture of the whole monitor on Wayland, where a program cannot
// read the screen itself: a short ScreenCast portal session without the
// pointer, its PipeWire stream's first picture copied out, and the session
// closed again. With the restore token of an earlier session the portal
// does not ask the user again.

#include <cstdint>
#include <functional>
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

// Some portal back ends send a stream's first picture only once something
// on the screen changes (wlroots' screencopy waits for damage), so on a still
// screen none would come. While none has come, `nudge` is called about every
// quarter second: the caller redraws a window of its own there, which counts
// as a change without changing what is seen.
using ScreenNudge = std::function<void()>;

// Null with a message in *error when the portal refuses or no picture came.
std::optional<ScreenSnapshot> TakeScreenSnapshot(const std::string& restore_token, std::string* error,
                                                 const ScreenNudge& nudge = {});

}  // namespace quorvane::platform
