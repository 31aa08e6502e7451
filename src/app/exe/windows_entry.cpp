// The windows' module: Qt and the windows, run in the program's own process
// once it has found no command-line verb.
#include "app/exe/windows_entry.h"

#include "ui/run_gui.h"

#ifdef _WIN32
#define QUORVANE_EXPORT __declspec(dllexport)
#else
#define QUORVANE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" QUORVANE_EXPORT int quorvane_run_windows(int argc, char** argv) {
  return quorvane::ui::RunGui(argc, argv);
}
