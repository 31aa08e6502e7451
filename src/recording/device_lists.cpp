/*
 * Turns the system's plain friendly names into the camera and audio lists with their starting
 * selections, and looks up a camera in such a list from a number or a name. Neither function keeps
 * state or asks the system anything.
 */
#include "recording/device_lists.h"

#include <algorithm>
#include <cctype>

namespace quorvane::recording {

DeviceLists BuildDeviceLists(const std::vector<std::string>& camera_names,
                             const std::vector<std::string>& audio_names) {
  DeviceLists lists;
  for (const auto& name : camera_names) lists.VideoDevices.push_back(kVideoPrefix + name);
  for (const auto& name : audio_names) lists.AudioDevices.push_back(kAudioPrefix + name);
  // The no-sound entry joins only real devices: one microphone gives two entries, while no
  // microphone leaves the list empty and the index at -1.
  if (!lists.AudioDevices.empty()) {
    lists.AudioDevices.insert(lists.AudioDevices.begin(), kNoSoundEntry);
  }
  if (!lists.VideoDevices.empty()) lists.VideoDeviceIndex = 0;
  if (lists.AudioDevices.size() >= 2) {
    lists.AudioDeviceIndex = 1;
  } else if (lists.AudioDevices.size() == 1) {
    lists.AudioDeviceIndex = 0;
  }
  return lists;
}

int32_t FindVideoDevice(const std::vector<std::string>& videoDevices, const std::string& indexOrName) {
  // At most nine digits keeps std::stoul from overflowing and the index within int32_t; a longer
  // run of digits is compared as a name.
  const bool digits = !indexOrName.empty() && indexOrName.size() <= 9 &&
                      std::all_of(indexOrName.begin(), indexOrName.end(),
                                  [](unsigned char c) { return std::isdigit(c) != 0; });
  if (digits) {
    const size_t index = std::stoul(indexOrName);
    // An index past the end is not retried as a name, so a camera called "7" in a shorter list is
    // found only as "video=7".
    return index < videoDevices.size() ? static_cast<int32_t>(index) : -1;
  }
  for (size_t i = 0; i < videoDevices.size(); ++i) {
    if (videoDevices[i] == indexOrName || videoDevices[i] == kVideoPrefix + indexOrName) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

}  // namespace quorvane::recording
