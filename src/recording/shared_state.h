#pragma once
// The recording state that the windows share. The module pub (app/pub.h)
// owns the one instance of it; the layers below take it by reference.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::recording {

struct CaptureRectangle {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;   // exclusive
  int32_t bottom = 0;  // exclusive
};

struct SharedState {
  int32_t CaptureMode = 0;        // 0 full screen, 1 region, 2 camera
  std::string OutputExt = "mp4";  // "mp4", "avi" or "wmv"
  std::string VideoBitrate = "2000k";
  std::string FrameRate = "15";
  int32_t VideoDeviceIndex = -1;
  int32_t AudioDeviceIndex = -1;  // 0: no sound; k >= 1: AudioDevices[k]
  int32_t WatermarkMode = 0;      // 0 default, 1 none, 2 custom file
  std::string WatermarkFile;
  CaptureRectangle CaptureRect;
  bool CaptureReady = false;
  // On Wayland, where a program cannot see the windows: a click in the region
  // overlay asks for one window, chosen in the desktop's own screen-sharing
  // dialog when the recording starts (CaptureRect then holds the screen).
  bool CapturePortalWindow = false;
  int32_t CountdownLeft = 0;
  bool AppClosing = false;
  std::string AppDir;                     // the folder holding Libs/, ending in "/" (app/pub.h)
  std::string IniFile;                    // the settings file (app/pub.h: SettingsPathOf)
  std::vector<std::string> VideoDevices;  // "video=NAME"
  std::vector<std::string> AudioDevices;  // "不录制任何声音", then "audio=NAME"
  bool ShowCursor = true;                 // the "录制鼠标" box: draw the pointer
  // Also record what the computer plays, mixed with the chosen device's
  // sound (or alone when no device is chosen), where the system offers it.
  bool SystemSound = false;
};

}  // namespace quorvane::recording
