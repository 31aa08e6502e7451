#pragma once
// The capture device lists the windows offer, built from the devices' friendly
// names. Building is kept apart from asking the system, so every shape of the
// lists can be produced from plain names.

#include <cstdint>
#include <string>
#include <vector>
#include "recording/user_text.h"

namespace quorvane::recording {

// Entry 0 of a non-empty audio list: record no sound.
inline constexpr char kNoSoundEntry[] = QUORVANE_TRANSLATE_NOOP("Recording", "不录制任何声音");
inline constexpr char kVideoPrefix[] = "video=";
inline constexpr char kAudioPrefix[] = "audio=";

struct DeviceLists {
  std::vector<std::string> VideoDevices;  // "video=NAME", in the system's order
  std::vector<std::string> AudioDevices;  // kNoSoundEntry, then "audio=NAME"; or empty
  int32_t VideoDeviceIndex = -1;          // 0 when there is a camera, else -1
  int32_t AudioDeviceIndex = -1;          // 1 (first real device) when there is one, else -1
};

// Camera and audio-input friendly names, in the system's order, to the two
// lists and their starting indexes. Equal names give equal entries.
DeviceLists BuildDeviceLists(const std::vector<std::string>& camera_names,
                             const std::vector<std::string>& audio_names);

// The index in `videoDevices` of the camera `indexOrName` names: a decimal
// index into the list, else a camera's name, with or without the "video="
// of its entry (the first of equal names). -1 when none is.
int32_t FindVideoDevice(const std::vector<std::string>& videoDevices, const std::string& indexOrName);

}  // namespace quorvane::recording
