#include "recording/device_lists.h"

namespace quorvane::recording {

DeviceLists BuildDeviceLists(const std::vector<std::string>& camera_names,
                             const std::vector<std::string>& audio_names) {
  DeviceLists lists;
  for (const auto& name : camera_names) lists.VideoDevices.push_back(kVideoPrefix + name);
  for (const auto& name : audio_names) lists.AudioDevices.push_back(kAudioPrefix + name);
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

}  // namespace quorvane::recording
