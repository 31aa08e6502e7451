#pragma once
// The settings the windows keep in the settings file, section "cfg", and the
// rules that turn stored text into values the program accepts.
//
// Main window: call LoadMainWindowSettings once while the window is created
// (after the device lists are built) and SaveMainWindowSettings once when it
// closes. Watermark dialog: LoadWatermarkSettings when it is created,
// SaveWatermarkSettings when it is destroyed. Loading never fails: a missing
// file or key, or a value outside the accepted set, gives the key's default
// (the corrected value is what a later save writes back). Saving throws
// platform::ProfileWriteError ("Unable to write to <path>") at the first key
// that cannot be written; the keys after it are not written.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/profile_file.h"
#include "recording/choices.h"
#include "recording/shared_state.h"

namespace quorvane::recording {

inline constexpr char kSettingsSection[] = "cfg";

// On Wayland: the ScreenCast portal's restore token of the last recording,
// which lets the next one start without asking again (each token is good for
// one session; every recording stores the one it was given).
inline constexpr char kScreenCastTokenKey[] = "screenCastToken";

inline constexpr uint16_t kDefaultStartPauseHotKey = 32880;  // Alt+F1
inline constexpr uint16_t kDefaultStopHotKey = 32881;        // Alt+F2

// What the main window loads and saves, field by field in the file's key
// order. Every value here is already validated.
struct MainWindowSettings {
  int32_t CaptureMode = 0;                      // "from": 0, 1 or 2
  std::string OutputExt = "mp4";                // "outext": "mp4", "avi" or "wmv"
  int32_t VideoDeviceIndex = -1;                // "videoChoseId": -1 or 0..video count-1
  int32_t AudioDeviceIndex = -1;                // "AudioChoseId": -1 or 0..audio count-1
  std::string VideoBitrate = "1000k";           // "qingxidu": "500k", "1000k" or "2000k"
  uint16_t HotKey1 = kDefaultStartPauseHotKey;  // "hotkey1": the hot-key box value
  uint16_t HotKey2 = kDefaultStopHotKey;        // "hotkey2"
  std::string SaveDir;                          // "savedir": the folder box's text, any text
  bool ShowCursor = true;                       // "showcuor": the "录制鼠标" box
  int32_t Hue = 0;                              // "hug": the hue slider, 0..360
  std::string FrameRate = "15";                 // "fps": one of kFrameRateItems
  // Beside them: "systemsound", the box that adds what the computer plays.
  bool SystemSound = false;
};

// Reads the eleven main-window keys and applies their rules:
//  - "from" not 0/1/2 -> 0; "outext" not exactly "mp4"/"avi"/"wmv" -> "mp4";
//    "qingxidu" not exactly "500k"/"1000k"/"2000k" -> "1000k" (case-sensitive).
//  - "videoChoseId" (default 0): -1 when there is no camera, else outside
//    0..count-1 -> 0.
//  - "AudioChoseId" (default 1): -1 when the audio list is empty, else outside
//    0..count-1 -> 1 when the list has two or more entries, 0 with one.
//    `audio_device_count` is the size of the whole audio list, including its
//    "record no sound" entry.
//  - "hotkey1"/"hotkey2": any integer, its low 16 bits.
//  - "savedir": as stored; `default_save_dir` when missing.
//  - "showcuor": integer, non-zero is true; default true.
//  - "hug": clamped to 0..360.
//  - "fps": must equal one of kFrameRateItems, else "15".
//  - "systemsound": integer, non-zero is true; default false.
MainWindowSettings LoadMainWindowSettings(const platform::ProfileFile& file, std::size_t video_device_count,
                                          std::size_t audio_device_count,
                                          const std::string& default_save_dir);

// Writes the eleven keys and "systemsound" in the order above: integers in decimal, hotkeys as
// unsigned 16-bit numbers, the cursor box as "1"/"0", texts as they are.
void SaveMainWindowSettings(platform::ProfileFile& file, const MainWindowSettings& settings);

// Copies the values that belong to the shared state (capture mode, container,
// device indexes, bit rate, frame rate, pointer drawing, what the computer
// plays) in and out of it.
void ApplyToSharedState(const MainWindowSettings& settings, SharedState& state);
void TakeFromSharedState(const SharedState& state, MainWindowSettings& settings);

struct WatermarkSettings {
  int32_t WatermarkMode = 1;  // "shuiyingChose": 0 default, 1 none, 2 custom file
  std::string WatermarkFile;  // "shuiyingFile": the custom PNG's path
};

// "shuiyingChose" missing, or not an integer, gives 1; "shuiyingFile"
// missing gives "". The mode is returned as stored: a value outside 0..2 is
// the dialog's to reset (see NormalizeWatermarkMode).
WatermarkSettings LoadWatermarkSettings(const platform::ProfileFile& file);
// Writes both keys, changed or not.
void SaveWatermarkSettings(platform::ProfileFile& file, const WatermarkSettings& settings);
// A mode outside 0..2 becomes 0 (the default watermark).
int32_t NormalizeWatermarkMode(int32_t mode);

// The frame rate a screen cast is asked for: the frame-rate text when it is
// a whole number above 0, else 30.
int FrameRateOf(std::string_view frame_rate);

// The container and quality choices as the index of their item in
// kContainers and kQualities (the order of the main window's buttons); an
// unknown value gives the default's index.
std::size_t ContainerIndex(std::string_view ext);
std::size_t QualityIndex(std::string_view bitrate);

}  // namespace quorvane::recording
