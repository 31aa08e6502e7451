// Process entry: the command line when its verbs are given, the windows
// otherwise. The command line is plain C++ and never loads the windows'
// toolkit; the windows come from their own module, loaded only here.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/process_arguments.h"
#include "recording/click_highlight_pictures.h"
#ifdef QUORVANE_HAVE_GUI
#include "app/exe/window_module.h"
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
    // The click-highlighting pictures kept in the program: the same ones the
    // windows draw with their toolkit.
    return quorvane::app::RunCommandLine(argc, argv, &quorvane::recording::StoredClickHighlightPictures);
  }
#ifdef QUORVANE_HAVE_GUI
  return quorvane::app::RunWindowModule(argc, argv, QUORVANE_INSTALLED_FILES_DIR);
#else
  std::fputs("quorvane: built without windows; see quorvane --help\n", stderr);
  return 2;
#endif
}
