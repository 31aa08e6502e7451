#pragma once
// The command line: `quorvane record|devices|--help|--version`.

#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"

namespace quorvane::app {

// True when argv[1] names something the command line handles.
bool IsCommandLineVerb(const char* arg);

// Runs the command line; returns the process exit status. `pictures` draws
// the click-highlighting pictures, as for the window (none without windows).
int RunCommandLine(int argc, char** argv, const ClickHighlightPictureSource& pictures = {});

// The options of `quorvane record`; unset ones come from the settings file.
struct RecordOptions {
  std::optional<double> Seconds;
  std::optional<std::string> FrameRate;
  std::optional<std::string> Format;   // mp4, avi or wmv
  std::optional<std::string> Quality;  // 500k, 1000k or 2000k
  struct Region {
    int X = 0, Y = 0, Width = 0, Height = 0;
  };
  std::optional<Region> CaptureRegion;
  std::optional<std::string> Monitor;  // a monitor's name or index in place of the primary one
  std::optional<std::string> Camera;   // an index or a name from `quorvane devices`
  std::optional<int> AudioIndex;
  bool NoCursor = false;
  bool SystemSound = false;              // also what the computer plays
  std::optional<std::string> Watermark;  // "default", "none" or a path
  std::optional<std::string> OutputDir;
  std::optional<std::string> Backend;  // "x11" or "wayland"
};

// Parses the arguments after "record". Empty on success, else the reason.
std::string ParseRecordArgs(const std::vector<std::string>& args, RecordOptions& options);

}  // namespace quorvane::app
