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

// Sets AppDir (ProgramFilesDir) and IniFile (SettingsPathOf) from the
// running executable, creating the per-user settings folder when that is the
// choice, then lists the
// cameras and the sound server's capture sources and builds the device lists
// with their starting indexes. No sound server or no device gives empty lists
// and index -1; start-up goes on either way.
void InitPub();

// The running executable's full path (from /proc/self/exe; on Windows the
// module's file name, with "/" between folders); empty when it cannot be
// read.
std::string ExecutablePath();

// The folder part of `executable_path`, ending in "/": "/opt/q/quorvane" ->
// "/opt/q/".
std::string AppDirOf(const std::string& executable_path);

// `executable_path` with the extension of its last component replaced by
// ".ini", or ".ini" added when it has none: "/x/rec.exe" -> "/x/rec.ini",
// "/a.b/rec" -> "/a.b/rec.ini". The Windows program without a console,
// quorvanew.exe, shares the console program's file: "/x/quorvanew.exe" ->
// "/x/quorvane.ini".
std::string IniPathOf(const std::string& executable_path);

// The folder that holds the program's Libs/ folder, ending in "/": the
// executable's own folder when Libs/ is there (a build tree or a portable
// copy), else `installed_dir` relative to it (PREFIX/bin/ -> PREFIX/lib/quorvane/)
// when Libs/ is there; when neither holds it, the executable's folder, so the
// missing files are reported against the place a portable copy keeps them.
std::string ProgramFilesDir(const std::string& app_dir, const std::string& installed_dir);

// The settings file. `portable`: IniPathOf(executable_path), beside the
// executable. Otherwise quorvane.ini in `user_folder`, the account's settings
// folder (platform::UserSettingsFolder); empty (no settings file: saving it
// fails) when the system names no such folder.
std::string SettingsPathOf(const std::string& executable_path, bool portable, const std::string& user_folder);

// Whether the program runs as a portable copy: Libs/ beside the executable
// (`program_files_dir` == `app_dir`) and the executable's folder writable by
// this user. An installed copy (Libs/ under PREFIX/lib/quorvane/) is never
// portable, so even root never writes settings into PREFIX/bin/.
bool RunsPortable(const std::string& app_dir, const std::string& program_files_dir);

}  // namespace quorvane::app
