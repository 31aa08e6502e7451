// The windows' module: Qt and the windows, run in the program's own process
// once it has found no command-line verb.
#include "app/exe/windows_entry.h"

#include "ui/run_gui.h"

extern "C" __attribute__((visibility("default"))) int quorvane_run_windows(int argc, char** argv) {
  return quorvane::ui::RunGui(argc, argv);
}
