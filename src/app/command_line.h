#pragma once
// The command line: `quorvane record|devices|--help|--version`.

namespace quorvane::app {

// True when argv[1] names something the command line handles.
bool IsCommandLineVerb(const char* arg);

// Runs the command line; returns the process exit status.
int RunCommandLine(int argc, char** argv);

}  // namespace quorvane::app
