// Runs a recorder and times its start: prints "create_s wall_s", the seconds
// from the launch to the first file created in DIR (or -1 when none was)
// and to the recorder's exit. The folder is watched with inotify, so the
// moment of creation is seen without polling.
//
//   launch_timer DIR COMMAND [ARGS...]
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: launch_timer DIR COMMAND [ARGS...]\n", stderr);
    return 2;
  }
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, argv[1], IN_CREATE) < 0) {
    std::perror("launch_timer: inotify");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("launch_timer: fork");
    return 2;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::perror("launch_timer: exec");
    _exit(127);
  }
  double created = -1;
  int status = 0;
  for (;;) {
    pollfd p{watch, POLLIN, 0};
    // A short timeout only to notice the exit; the creation wakes the poll.
    if (created < 0 && poll(&p, 1, 10) > 0) {
      alignas(inotify_event) char buffer[4096];
      if (read(watch, buffer, sizeof buffer) > 0) created = SecondsSince(start);
    }
    const pid_t done = waitpid(child, &status, created < 0 ? WNOHANG : 0);
    if (done == child) break;
    if (done < 0) {
      std::perror("launch_timer: waitpid");
      return 2;
    }
  }
  std::printf("%.3f %.3f\n", created, SecondsSince(start));
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
