#include "app/pub.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/executable_path.h"
#include "platform/settings_folder.h"
#include "platform/sound_sources.h"
#include "platform/utf8_path.h"
#include "platform/video_devices.h"
#include "recording/device_lists.h"

namespace quorvane::app {
namespace {

// The Windows executable without a console (beside quorvane.exe).
constexpr char kWindowProgramFileName[] = "quorvanew.exe";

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

std::string ExecutablePath() { return platform::RunningExecutablePath(); }

std::string AppDirOf(const std::string& executable_path) {
  const auto slash = executable_path.rfind('/');
  if (slash == std::string::npos) return "./";
  return executable_path.substr(0, slash + 1);
}

std::string IniPathOf(const std::string& executable_path) {
  const auto slash = executable_path.rfind('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  // The two Windows executables are one program: the one without a console
  // reads and writes the settings of the console one.
  std::string name = executable_path.substr(name_start);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name == kWindowProgramFileName) return executable_path.substr(0, name_start) + "quorvane.ini";
  const auto dot = executable_path.rfind('.');
  // Only a dot inside the file name starts an extension.
  if (dot != std::string::npos && dot >= name_start) {
    return executable_path.substr(0, dot) + ".ini";
  }
  return executable_path + ".ini";
}

std::string ProgramFilesDir(const std::string& app_dir, const std::string& installed_dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(platform::Utf8Path(app_dir + "Libs"), ec)) return app_dir;
  // PREFIX/bin/../lib/quorvane/ -> PREFIX/lib/quorvane/, ending in "/".
  std::string installed =
      platform::PathToUtf8(platform::Utf8Path(app_dir + installed_dir).lexically_normal());
  if (std::filesystem::is_directory(platform::Utf8Path(installed + "Libs"), ec)) return installed;
  return app_dir;
}

std::string SettingsPathOf(const std::string& executable_path, bool portable,
                           const std::string& user_folder) {
  if (portable) return IniPathOf(executable_path);
  // No folder of the account's (the system names none): no file, so a save
  // is reported as failed instead of writing into a folder made up from
  // nothing (the drive's or file system's root).
  if (user_folder.empty()) return {};
  return user_folder + "/quorvane.ini";
}

bool RunsPortable(const std::string& app_dir, const std::string& program_files_dir) {
  return program_files_dir == app_dir && platform::FolderWritable(app_dir);
}

void InitPub() {
  const std::string executable = ExecutablePath();
  const std::string app_dir = AppDirOf(executable);
  g_state.AppDir = ProgramFilesDir(app_dir, QUORVANE_INSTALLED_FILES_DIR);
  const bool portable = RunsPortable(app_dir, g_state.AppDir);
  g_state.IniFile = SettingsPathOf(executable, portable, platform::UserSettingsFolder());
  if (!portable && !g_state.IniFile.empty()) {
    // The folder now; the file itself appears at the first save. A folder
    // that cannot be made shows up as the usual write error then.
    std::error_code ec;
    std::filesystem::create_directories(platform::Utf8Path(g_state.IniFile).parent_path(), ec);
  }
  g_ini_file = platform::ProfileFile(g_state.IniFile);

  recording::DeviceLists lists = recording::BuildDeviceLists(CameraNames(), SoundSourceNames());
  g_state.VideoDevices = std::move(lists.VideoDevices);
  g_state.AudioDevices = std::move(lists.AudioDevices);
  g_state.VideoDeviceIndex = lists.VideoDeviceIndex;
  g_state.AudioDeviceIndex = lists.AudioDeviceIndex;
}

}  // namespace quorvane::app
