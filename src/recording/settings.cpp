/*
 * Moves settings between the profile file, the plain settings structs and the shared state.
 * Checking happens on loading: choices are matched against fixed lists, device indexes against the
 * current device counts, and numbers are masked or clamped. Saving and the two copy functions pass
 * values on unchecked, so whoever fills a struct must keep it valid. The helpers at the end turn
 * stored text into a number or a list position and fall back instead of failing.
 */
#include "recording/settings.h"

#include <algorithm>
#include <charconv>

namespace quorvane::recording {
namespace {

// These spellings are the file format, odd ones included. Changing one makes a value stored under
// the old key be ignored and its default used.
constexpr char kFrom[] = "from";
constexpr char kOutExt[] = "outext";
constexpr char kVideoChoseId[] = "videoChoseId";
constexpr char kAudioChoseId[] = "AudioChoseId";
constexpr char kQingxidu[] = "qingxidu";
constexpr char kHotKey1[] = "hotkey1";
constexpr char kHotKey2[] = "hotkey2";
constexpr char kSaveDir[] = "savedir";
constexpr char kShowCursor[] = "showcuor";
constexpr char kHue[] = "hug";
constexpr char kFps[] = "fps";
constexpr char kSystemSound[] = "systemsound";
constexpr char kWatermarkMode[] = "shuiyingChose";
constexpr char kWatermarkFile[] = "shuiyingFile";

constexpr int32_t kMaxHue = 360;

// `value` when it is exactly one of `accepted`, else `fallback`.
template <std::size_t N>
std::string OneOf(const std::string& value, const std::array<std::string_view, N>& accepted,
                  std::string_view fallback) {
  // Matches the whole text exactly: "MP4" is not "mp4" and gives the fallback.
  const bool ok = std::find(accepted.begin(), accepted.end(), value) != accepted.end();
  return ok ? value : std::string(fallback);
}

// False for every index when count is 0, and for a stored -1 whatever the count.
bool InRange(int32_t value, std::size_t count) {
  return value >= 0 && static_cast<std::size_t>(value) < count;
}

}  // namespace

MainWindowSettings LoadMainWindowSettings(const platform::ProfileFile& file, std::size_t video_device_count,
                                          std::size_t audio_device_count,
                                          const std::string& default_save_dir) {
  MainWindowSettings s;

  const int32_t from = file.ReadInteger(kSettingsSection, kFrom, 0);
  s.CaptureMode = IsCaptureMode(from) ? from : kCaptureFullScreen;

  s.OutputExt = OneOf(file.ReadString(kSettingsSection, kOutExt, std::string(kContainerExts[0])),
                      kContainerExts, kContainerExts[0]);

  const int32_t video = file.ReadInteger(kSettingsSection, kVideoChoseId, 0);
  // The empty list is handled first because index 0 would not exist in it. The -1 set here can be
  // saved, and once a camera is present a later load turns it into 0.
  if (video_device_count == 0) {
    s.VideoDeviceIndex = -1;
  } else {
    s.VideoDeviceIndex = InRange(video, video_device_count) ? video : 0;
  }

  const int32_t audio = file.ReadInteger(kSettingsSection, kAudioChoseId, 1);
  if (audio_device_count == 0) {
    s.AudioDeviceIndex = -1;
  } else if (InRange(audio, audio_device_count)) {
    s.AudioDeviceIndex = audio;
  } else {
    // A stored 3 becomes 1 with two entries but 0 with one, where index 1 would be past the end.
    s.AudioDeviceIndex = audio_device_count >= 2 ? 1 : 0;
  }

  s.VideoBitrate = OneOf(file.ReadString(kSettingsSection, kQingxidu, std::string(kDefaultQuality)),
                         kQualities, kDefaultQuality);

  // Going through uint32_t gives negative numbers a defined bit pattern before masking: -1 becomes
  // 65535, and 98416 (65536 + 32880) becomes 32880.
  s.HotKey1 = static_cast<uint16_t>(
      static_cast<uint32_t>(file.ReadInteger(kSettingsSection, kHotKey1, kDefaultStartPauseHotKey)) &
      0xFFFFu);
  s.HotKey2 = static_cast<uint16_t>(
      static_cast<uint32_t>(file.ReadInteger(kSettingsSection, kHotKey2, kDefaultStopHotKey)) & 0xFFFFu);

  s.SaveDir = file.ReadString(kSettingsSection, kSaveDir, default_save_dir);
  s.ShowCursor = file.ReadBool(kSettingsSection, kShowCursor, true);
  // Out-of-range numbers move to the nearest limit rather than to the default: 400 gives 360 and
  // -5 gives 0.
  s.Hue = std::clamp(file.ReadInteger(kSettingsSection, kHue, 0), 0, kMaxHue);

  s.FrameRate = OneOf(file.ReadString(kSettingsSection, kFps, "15"), kFrameRateItems,
                      kFrameRateItems[kDefaultFrameRateItem]);
  s.SystemSound = file.ReadBool(kSettingsSection, kSystemSound, false);
  return s;
}

// Writes the struct as it stands, without the checks made on loading. Call TakeFromSharedState
// first if the shared state holds newer choices, or the older ones in the struct are stored.
void SaveMainWindowSettings(platform::ProfileFile& file, const MainWindowSettings& s) {
  file.WriteInteger(kSettingsSection, kFrom, s.CaptureMode);
  file.WriteString(kSettingsSection, kOutExt, s.OutputExt);
  file.WriteInteger(kSettingsSection, kVideoChoseId, s.VideoDeviceIndex);
  file.WriteInteger(kSettingsSection, kAudioChoseId, s.AudioDeviceIndex);
  file.WriteString(kSettingsSection, kQingxidu, s.VideoBitrate);
  file.WriteInteger(kSettingsSection, kHotKey1, s.HotKey1);
  file.WriteInteger(kSettingsSection, kHotKey2, s.HotKey2);
  file.WriteString(kSettingsSection, kSaveDir, s.SaveDir);
  file.WriteBool(kSettingsSection, kShowCursor, s.ShowCursor);
  file.WriteInteger(kSettingsSection, kHue, s.Hue);
  file.WriteString(kSettingsSection, kFps, s.FrameRate);
  file.WriteBool(kSettingsSection, kSystemSound, s.SystemSound);
}

// The hot keys, save folder and hue are not copied, as they live only in the settings struct. A
// field added here also needs its line in TakeFromSharedState, or changes made while running are
// not carried back for saving.
void ApplyToSharedState(const MainWindowSettings& s, SharedState& state) {
  state.CaptureMode = s.CaptureMode;
  state.OutputExt = s.OutputExt;
  state.VideoDeviceIndex = s.VideoDeviceIndex;
  state.AudioDeviceIndex = s.AudioDeviceIndex;
  state.VideoBitrate = s.VideoBitrate;
  state.FrameRate = s.FrameRate;
  state.ShowCursor = s.ShowCursor;
  state.SystemSound = s.SystemSound;
}

// Overwrites just the eight shared fields; the hot keys, save folder and hue in `s` keep their
// values.
void TakeFromSharedState(const SharedState& state, MainWindowSettings& s) {
  s.CaptureMode = state.CaptureMode;
  s.OutputExt = state.OutputExt;
  s.VideoDeviceIndex = state.VideoDeviceIndex;
  s.AudioDeviceIndex = state.AudioDeviceIndex;
  s.VideoBitrate = state.VideoBitrate;
  s.FrameRate = state.FrameRate;
  s.ShowCursor = state.ShowCursor;
  s.SystemSound = state.SystemSound;
}

WatermarkSettings LoadWatermarkSettings(const platform::ProfileFile& file) {
  WatermarkSettings w;
  // No range check here: a stored 7 comes back as 7 and turns into 0 only through
  // NormalizeWatermarkMode, while a missing key gives 1.
  w.WatermarkMode = file.ReadInteger(kSettingsSection, kWatermarkMode, 1);
  w.WatermarkFile = file.ReadString(kSettingsSection, kWatermarkFile, "");
  return w;
}

void SaveWatermarkSettings(platform::ProfileFile& file, const WatermarkSettings& w) {
  file.WriteInteger(kSettingsSection, kWatermarkMode, w.WatermarkMode);
  file.WriteString(kSettingsSection, kWatermarkFile, w.WatermarkFile);
}

int32_t NormalizeWatermarkMode(int32_t mode) { return IsWatermarkMode(mode) ? mode : kWatermarkDefault; }

int FrameRateOf(std::string_view frame_rate) {
  constexpr int kFallback = 30;
  int fps = 0;
  const char* end = frame_rate.data() + frame_rate.size();
  const auto [ptr, ec] = std::from_chars(frame_rate.data(), end, fps);
  // The whole text must be consumed: "29.97" stops at the point and gives 30, as do "", "0", "-5"
  // and a number too large for int.
  return ec == std::errc() && ptr == end && fps > 0 ? fps : kFallback;
}

std::size_t ContainerIndex(std::string_view ext) {
  const auto at = std::find(kContainerExts.begin(), kContainerExts.end(), ext);
  // An unknown text gives position 0, the same entry that LoadMainWindowSettings falls back to.
  return at == kContainerExts.end() ? 0 : static_cast<std::size_t>(at - kContainerExts.begin());
}

std::size_t QualityIndex(std::string_view bitrate) {
  const auto at = std::find(kQualities.begin(), kQualities.end(), bitrate);
  // Looks the default up by value, so reordering kQualities is harmless here. kDefaultQuality must
  // stay in the list, or an unknown bit rate would give an index one past its end.
  const auto fallback = std::find(kQualities.begin(), kQualities.end(), kDefaultQuality);
  return static_cast<std::size_t>((at == kQualities.end() ? fallback : at) - kQualities.begin());
}

}  // namespace quorvane::recording
