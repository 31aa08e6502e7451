#pragma once
// The recording choices by name: capture modes, watermark modes, and the one
// table of containers (with their encoders), qualities and frame rates that
// the settings rules, the windows, the command line and the command builder
// all read. The values are those the settings file stores and the option
// strings carry, so none of them may change.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvane::recording {

// SharedState::CaptureMode and the "from" key.
enum CaptureMode : int32_t {
  kCaptureFullScreen = 0,
  kCaptureRegion = 1,
  kCaptureCamera = 2,
};

// SharedState::WatermarkMode and the "shuiyingChose" key.
enum WatermarkMode : int32_t {
  kWatermarkDefault = 0,
  kWatermarkNone = 1,
  kWatermarkCustom = 2,
};

inline constexpr bool IsCaptureMode(int32_t mode) {
  return mode >= kCaptureFullScreen && mode <= kCaptureCamera;
}
inline constexpr bool IsWatermarkMode(int32_t mode) {
  return mode >= kWatermarkDefault && mode <= kWatermarkCustom;
}

// A container with the encoders the recordings use for it.
struct ContainerChoice {
  std::string_view ext;         // SharedState::OutputExt, "outext", --format
  std::string_view videoCodec;  // -c:v
  std::string_view audioCodec;  // -c:a; empty: the AAC encoder found at run time
};

// In the order of the main window's buttons; the first is the default.
inline constexpr std::array<ContainerChoice, 3> kContainers = {{
    {"mp4", "libx264", ""},
    {"avi", "mpeg4", "libmp3lame"},
    {"wmv", "wmv2", "wmav2"},
}};
// Their extensions alone, in the same order.
inline constexpr std::array<std::string_view, kContainers.size()> kContainerExts = [] {
  std::array<std::string_view, kContainers.size()> exts{};
  for (std::size_t i = 0; i < kContainers.size(); ++i) exts[i] = kContainers[i].ext;
  return exts;
}();

// The video bit rates (SharedState::VideoBitrate, "qingxidu", --quality), in
// the order of the main window's buttons; "1000k" is the settings default.
inline constexpr std::array<std::string_view, 3> kQualities = {"500k", "1000k", "2000k"};
inline constexpr std::string_view kDefaultQuality = "1000k";

// The frame-rate box's items, in order; "15" (index 3) is selected by default.
inline constexpr std::array<std::string_view, 10> kFrameRateItems = {"1",  "5",  "10", "15", "20",
                                                                     "30", "45", "60", "90", "120"};
inline constexpr int kDefaultFrameRateItem = 3;

// The container of that extension (compared case-sensitively), or nullptr.
inline constexpr const ContainerChoice* FindContainer(std::string_view ext) {
  for (const ContainerChoice& c : kContainers) {
    if (c.ext == ext) return &c;
  }
  return nullptr;
}

template <std::size_t N>
inline constexpr bool IsOneOf(std::string_view value, const std::array<std::string_view, N>& items) {
  for (std::string_view item : items) {
    if (item == value) return true;
  }
  return false;
}

}  // namespace quorvane::recording
