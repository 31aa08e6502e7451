#pragma once
// Loads the windows' module and runs the windows in this process.

namespace quorvane::app {

// Finds quorvane-gui.so beside the running executable, else in the installed
// files folder (`installed_dir`, relative to the executable's folder), loads
// it and runs its entry with `argc`/`argv`. Returns the windows' exit status,
// or 2 after a message on stderr when the module cannot be found or loaded.
int RunWindowModule(int argc, char** argv, const char* installed_dir);

}  // namespace quorvane::app
