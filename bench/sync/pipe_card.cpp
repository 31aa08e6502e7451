// A steady tone through a sound card whose clock is off: writes a sine into
// the FIFO of the sound server's pipe source at rate x (1 + ppm/10^6) frames
// per real second (see paced_pipe.h) until it is stopped (SIGTERM, SIGINT).
//
//   pipe_card --fifo PATH [--rate 44100] [--ppm 2000] [--tone 440]
//
// The pipe source must be mono, 16-bit signed little endian, at --rate.

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

#include "paced_pipe.h"

namespace {

std::atomic<bool> g_done{false};
void OnSignal(int) { g_done = true; }

}  // namespace

int main(int argc, char** argv) {
  std::string fifo;
  int rate = 44100;
  double ppm = 0, tone = 440;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--fifo")
      fifo = argv[i + 1];
    else if (key == "--rate")
      rate = std::atoi(argv[i + 1]);
    else if (key == "--ppm")
      ppm = std::atof(argv[i + 1]);
    else if (key == "--tone")
      tone = std::atof(argv[i + 1]);
  }
  if (fifo.empty() || rate <= 0) {
    std::fprintf(stderr, "usage: pipe_card --fifo PATH [--rate R] [--ppm P] [--tone HZ]\n");
    return 2;
  }
  // Without SA_RESTART: a write blocked on a full FIFO (the server stops
  // reading while nobody records) ends with the signal.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  quorvane::bench::PacedPipe pipe(fifo, rate, ppm);
  if (!pipe.ok()) {
    if (g_done) return 0;
    std::perror("pipe_card: open");
    return 1;
  }
  const double step = 2 * std::numbers::pi * tone / rate;
  const bool ok = pipe.Run(
      [&](uint64_t first, int16_t* out, size_t count) {
        for (size_t i = 0; i < count; ++i)
          out[i] = static_cast<int16_t>(std::lround(
              16000 * std::sin(std::fmod(step * static_cast<double>(first + i), 2 * std::numbers::pi))));
      },
      g_done);
  return ok || g_done ? 0 : 1;
}
