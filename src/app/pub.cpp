#include "app/pub.h"

#include <unistd.h>

#include <vector>

#include "platform/sound_sources.h"
#include "platform/video_devices.h"
#include "recording/device_lists.h"

namespace quorvane::app {
namespace {

recording::SharedState g_state;
platform::ProfileFile g_ini_file{std::string()};

std::vector<std::string> CameraNames() {
  std::vector<std::string> names;
  for (const auto& device : platform::ListVideoDevices()) names.push_back(device.card_name);
  return names;
}

std::vector<std::string> SoundSourceNames() {
  std::vector<std::string> names;
  if (const auto sources = platform::ListSoundSources()) {
    for (const auto& source : *sources) names.push_back(source.description);
  }
  return names;
}

}  // namespace

recording::SharedState& State() { return g_state; }

platform::ProfileFile& IniFile() { return g_ini_file; }

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string AppDirOf(const std::string& executable_path) {
  const auto slash = executable_path.rfind('/');
  if (slash == std::string::npos) return "./";
  return executable_path.substr(0, slash + 1);
}

std::string IniPathOf(const std::string& executable_path) {
  const auto slash = executable_path.rfind('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = executable_path.rfind('.');
  // Only a dot inside the file name starts an extension.
  if (dot != std::string::npos && dot >= name_start) {
    return executable_path.substr(0, dot) + ".ini";
  }
  return executable_path + ".ini";
}

void InitPub() {
  const std::string executable = ExecutablePath();
  g_state.AppDir = AppDirOf(executable);
  g_state.IniFile = IniPathOf(executable);
  g_ini_file = platform::ProfileFile(g_state.IniFile);

  recording::DeviceLists lists = recording::BuildDeviceLists(CameraNames(), SoundSourceNames());
  g_state.VideoDevices = std::move(lists.VideoDevices);
  g_state.AudioDevices = std::move(lists.AudioDevices);
  g_state.VideoDeviceIndex = lists.VideoDeviceIndex;
  g_state.AudioDeviceIndex = lists.AudioDeviceIndex;
}

}  // namespace quorvane::app
