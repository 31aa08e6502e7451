#pragma once
// The one entry point of the windows' module (quorvane-gui.so on Linux,
// quorvane-gui.dll on Windows), looked up by name by the program that loads it.

// Same meaning as main's arguments (UTF-8); returns the process exit status.
extern "C" int quorvane_run_windows(int argc, char** argv);

// The name the program looks the entry up by.
inline constexpr char kWindowsEntryName[] = "quorvane_run_windows";

// The module's file name, in the folder of the executable (a build tree or a
// portable copy) or in the installed program's files folder.
#ifdef _WIN32
inline constexpr char kWindowsModuleName[] = "quorvane-gui.dll";
#else
inline constexpr char kWindowsModuleName[] = "quorvane-gui.so";
#endif
