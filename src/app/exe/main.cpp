// Process entry: the command line when its verbs are given, the windows
// otherwise.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/process_arguments.h"
#include "recording/click_highlight_pictures.h"
#ifdef QUORVANE_HAVE_GUI
#include "ui/click_highlight.h"
#include "ui/run_gui.h"
#endif

int main(int argc, char** argv) {
  // UTF-8 on every system (Windows hands main its own code page).
  std::vector<std::string> args = quorvane::platform::Utf8Arguments(argc, argv);
  std::vector<char*> utf8;
  utf8.reserve(args.size() + 1);
  for (std::string& arg : args) utf8.push_back(arg.data());
  utf8.push_back(nullptr);
  argc = static_cast<int>(args.size());
  argv = utf8.data();
  if (argc > 1 && quorvane::app::IsCommandLineVerb(argv[1])) {
#ifdef QUORVANE_HAVE_GUI
    // The same click-highlighting pictures as the window's recordings.
    return quorvane::app::RunCommandLine(argc, argv, &quorvane::ui::DrawClickHighlightPictures);
#else
    // Without the windows' toolkit: the same pictures, kept in the program.
    return quorvane::app::RunCommandLine(argc, argv, &quorvane::recording::StoredClickHighlightPictures);
#endif
  }
#ifdef QUORVANE_HAVE_GUI
  return quorvane::ui::RunGui(argc, argv);
#else
  std::fputs("quorvane: built without windows; see quorvane --help\n", stderr);
  return 2;
#endif
}
