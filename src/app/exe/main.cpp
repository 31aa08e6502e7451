// Process entry: the command line when its verbs are given, the windows
// otherwise.
#include <cstdio>

#include "app/command_line.h"
#ifdef QUORVANE_HAVE_GUI
#include "ui/click_highlight.h"
#include "ui/run_gui.h"
#endif

int main(int argc, char** argv) {
  if (argc > 1 && quorvane::app::IsCommandLineVerb(argv[1])) {
#ifdef QUORVANE_HAVE_GUI
    // The same click-highlighting pictures as the window's recordings.
    return quorvane::app::RunCommandLine(argc, argv, &quorvane::ui::DrawClickHighlightPictures);
#else
    return quorvane::app::RunCommandLine(argc, argv);
#endif
  }
#ifdef QUORVANE_HAVE_GUI
  return quorvane::ui::RunGui(argc, argv);
#else
  std::fputs("quorvane: built without windows; see quorvane --help\n", stderr);
  return 2;
#endif
}
