#pragma once
// The module pub: the process-wide recording state the windows share, the
// program's folder and its settings file. InitPub runs once at start-up,
// before any window exists; everything here is used on the GUI thread (or the
// command line's main thread) only.

#include <string>

#include "platform/profile_file.h"
#include "recording/shared_state.h"

namespace quorvane::app {

// The one shared recording state.
recording::SharedState& State();

// The settings file, bound to State().IniFile by InitPub (before that, a file
// with an empty name: reads give defaults, writes fail).
platform::ProfileFile& IniFile();

// Sets AppDir and IniFile from the running executable, then lists the
// cameras and the sound server's capture sources and builds the device lists
// with their starting indexes. No sound server or no device gives empty lists
// and index -1; start-up goes on either way.
void InitPub();

// The running executable's full path (from /proc/self/exe); empty when it
// cannot be read.
std::string ExecutablePath();

// The folder part of `executable_path`, ending in "/": "/opt/q/quorvane" ->
// "/opt/q/".
std::string AppDirOf(const std::string& executable_path);

// `executable_path` with the extension of its last component replaced by
// ".ini", or ".ini" added when it has none: "/x/rec.exe" -> "/x/rec.ini",
// "/a.b/rec" -> "/a.b/rec.ini".
std::string IniPathOf(const std::string& executable_path);

}  // namespace quorvane::app
