#pragma once
// Running a program from a test through the shell, with what it prints kept
// in files of the test's folder, and reading those files back.

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "transcoder/probe_util.h"

extern char** environ;

namespace quorvane::testing {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The last line of a program's output, without its line end (the program
// prints the recorded file's path last).
inline std::string LastLineOf(std::string out) {
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  const size_t nl = out.rfind('\n');
  return nl == std::string::npos ? out : out.substr(nl + 1);
}

struct CommandRun {
  int status = -1;  // the exit code, or 128 + the signal that ended it
  std::string out;
  std::string err;
  std::string LastLine() const { return LastLineOf(out); }
};

// Runs `command` with /bin/sh, its output into the files "stdout" and
// "stderr" of `dir`. `during` gets the pid while it runs, to signal it: a
// command that starts with `exec` gives the program's own pid.
inline CommandRun RunCommand(const TempDir& dir, const std::string& command,
                             const std::function<void(pid_t)>& during = {}) {
  const std::string script = command + " >" + Quote(dir.File("stdout")) + " 2>" + Quote(dir.File("stderr"));
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  CommandRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return run;
  if (during) during(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadFile(dir.File("stdout"));
  run.err = ReadFile(dir.File("stderr"));
  return run;
}

}  // namespace quorvane::testing
