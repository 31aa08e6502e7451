// A picture-and-sound metronome for measuring how well a recording keeps its
// sound with its picture: at known moments it turns a full-screen window white
// and plays a short click into a sound server sink, both at the same moment;
// between the moments the window is black and the sink gets silence.
//
//   sync_flasher [--sink NAME] [--delay S] [--period S] [--count N]
//                [--pipe FIFO --ppm P]
//
// With --pipe the clicks go instead into the FIFO of a pipe source (mono,
// 16-bit, 44100 Hz), written by the system clock at 44100 x (1 + P/10^6)
// frames per second: a sound card whose clock runs P parts per million fast
// (see paced_pipe.h); each click is the sound written at its flash's moment.
//
// The click is placed in the playback stream so that it is played when the
// window turns white: the sample written now is played after the stream's
// latency, which the server reports. Each event is printed as
// "event K flash_us click_us asked_us" (monotonic microseconds) on standard
// output: the window is white on the screen from some moment between
// asked_us (the requests to paint it go out) and flash_us (the server has
// done them); on a busy machine both can be well after the moment planned,
// while the click keeps its place in the sound.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "paced_pipe.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChunkFrames = kRate / 200;  // 5 ms per write
constexpr int kClickFrames = kRate / 100;  // a 10 ms click
constexpr int64_t kWhiteUsec = 200000;     // how long the window stays white

int64_t NowUsec() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

void SleepUntil(int64_t usec) {
  timespec ts{};
  ts.tv_sec = usec / 1000000;
  ts.tv_nsec = (usec % 1000000) * 1000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

struct Options {
  std::string sink = "nullsink";
  double delay = 5.0;
  double period = 2.3;
  int count = 20;
  std::string pipe;
  double ppm = 0;
};

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--sink")
      o.sink = argv[i + 1];
    else if (key == "--delay")
      o.delay = std::atof(argv[i + 1]);
    else if (key == "--period")
      o.period = std::atof(argv[i + 1]);
    else if (key == "--count")
      o.count = std::atoi(argv[i + 1]);
    else if (key == "--pipe")
      o.pipe = argv[i + 1];
    else if (key == "--ppm")
      o.ppm = std::atof(argv[i + 1]);
  }
  return o;
}

// Writes silence with the clicks placed at `moments`; records when each click
// is played. The first click is placed by the latency the server reports;
// the others follow it at their exact distances in samples, since a stream
// that never runs dry plays its samples at an even pace (the sink's clock),
// so that a wrong latency reading cannot bend the time line of the clicks.
void PlayClicks(pa_simple* out, const std::vector<int64_t>& moments, std::vector<int64_t>* clicks,
                const std::atomic<bool>& done) {
  std::vector<int16_t> chunk(kChunkFrames);
  int64_t written = 0;       // frames written so far
  int64_t first_frame = -1;  // stream position of the first click
  size_t next = 0;
  while (!done.load()) {
    int error = 0;
    std::fill(chunk.begin(), chunk.end(), 0);
    if (first_frame < 0 && !moments.empty()) {
      const pa_usec_t latency = pa_simple_get_latency(out, &error);
      const int64_t plays_at = NowUsec() + static_cast<int64_t>(latency);
      const int64_t offset = (moments[0] - plays_at) * kRate / 1000000;
      if (offset < kChunkFrames) {
        first_frame = written + std::max<int64_t>(offset, 0);
        (*clicks)[0] = plays_at + (first_frame - written) * 1000000 / kRate;
      }
    }
    for (int i = 0; i < kChunkFrames; ++i) {
      const int64_t frame = written + i;
      while (first_frame >= 0 && next < moments.size()) {
        const int64_t at = first_frame + (moments[next] - moments[0]) * kRate / 1000000;
        if (frame < at + kClickFrames) break;
        ++next;
      }
      if (first_frame < 0 || next >= moments.size()) continue;
      const int64_t at = first_frame + (moments[next] - moments[0]) * kRate / 1000000;
      if (frame < at) continue;
      if (frame == at) (*clicks)[next] = (*clicks)[0] + (moments[next] - moments[0]);
      const double t = static_cast<double>(frame - at) / kRate;
      chunk[static_cast<size_t>(i)] = static_cast<int16_t>(30000 * std::sin(2 * std::numbers::pi * 2000 * t));
    }
    if (pa_simple_write(out, chunk.data(), chunk.size() * sizeof(int16_t), &error) < 0) {
      std::fprintf(stderr, "sync_flasher: write: %s\n", pa_strerror(error));
      return;
    }
    written += kChunkFrames;
  }
}

// The playback stream into the sink; null after saying why.
pa_simple* OpenSink(const std::string& sink) {
  pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
  pa_buffer_attr attr;
  std::memset(&attr, 0xff, sizeof attr);
  // A second queued: a writer held up for less than that by a busy machine
  // never lets the stream run dry. (A stream that runs dry plays silence
  // and then everything after it late, which would read as sound late
  // against the picture.) The sink plays the queue at its own even pace, so
  // the queue's length does not move the clicks.
  attr.tlength = kRate * 2;
  attr.minreq = kChunkFrames * 2;
  int error = 0;
  pa_simple* out = pa_simple_new(nullptr, "sync_flasher", PA_STREAM_PLAYBACK, sink.c_str(), "clicks", &spec,
                                 nullptr, &attr, &error);
  if (out == nullptr) {
    std::fprintf(stderr, "sync_flasher: %s\n", pa_strerror(error));
    return nullptr;
  }
  return out;
}

// Writes silence with the clicks at `moments` into a pipe source's FIFO at
// the pace of a card `ppm` off; records when each click was written.
void WriteClicks(quorvane::bench::PacedPipe* pipe, int64_t start, const std::vector<int64_t>& moments,
                 std::vector<int64_t>* clicks, const std::atomic<bool>& done) {
  // Once its start is set, the pipe's frames are a fixed function of time.
  std::vector<uint64_t> at;
  bool placed = false;
  pipe->Run(
      [&](uint64_t first_frame, int16_t* out, size_t count) {
        if (!placed) {
          for (size_t k = 0; k < moments.size(); ++k) {
            at.push_back(pipe->FrameAt(moments[k]));
            (*clicks)[k] = pipe->TimeOfFrame(at[k]);
          }
          placed = true;
        }
        for (size_t i = 0; i < count; ++i) {
          const uint64_t f = first_frame + i;
          out[i] = 0;
          for (uint64_t c : at) {
            if (f >= c && f < c + kClickFrames) {
              const double t = static_cast<double>(f - c) / kRate;
              out[i] = static_cast<int16_t>(30000 * std::sin(2 * std::numbers::pi * 2000 * t));
            }
          }
        }
      },
      done, start);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "sync_flasher: no X display\n");
    return 1;
  }
  const int screen = DefaultScreen(dpy);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = BlackPixel(dpy, screen);
  const Window win =
      XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, static_cast<unsigned>(DisplayWidth(dpy, screen)),
                    static_cast<unsigned>(DisplayHeight(dpy, screen)), 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  XMapRaised(dpy, win);
  XSync(dpy, False);

  pa_simple* out = nullptr;
  std::unique_ptr<quorvane::bench::PacedPipe> pipe;
  if (!o.pipe.empty()) {
    pipe = std::make_unique<quorvane::bench::PacedPipe>(o.pipe, kRate, o.ppm);
    if (!pipe->ok()) {
      std::perror("sync_flasher: open the pipe");
      return 1;
    }
  } else if ((out = OpenSink(o.sink)) == nullptr) {
    return 1;
  }

  const int64_t start = NowUsec() + static_cast<int64_t>(o.delay * 1e6);
  std::vector<int64_t> moments, flashes(static_cast<size_t>(o.count)), asked(flashes.size()),
      clicks(moments.size());
  for (int k = 0; k < o.count; ++k) moments.push_back(start + static_cast<int64_t>(k * o.period * 1e6));
  clicks.assign(moments.size(), 0);
  std::atomic<bool> done{false};
  std::thread player;
  if (pipe)
    player = std::thread(WriteClicks, pipe.get(), NowUsec(), std::cref(moments), &clicks, std::cref(done));
  else
    player = std::thread(PlayClicks, out, std::cref(moments), &clicks, std::cref(done));

  for (size_t k = 0; k < moments.size(); ++k) {
    SleepUntil(moments[k]);
    asked[k] = NowUsec();
    XSetWindowBackground(dpy, win, WhitePixel(dpy, screen));
    XClearWindow(dpy, win);
    XSync(dpy, False);
    flashes[k] = NowUsec();
    SleepUntil(moments[k] + kWhiteUsec);
    XSetWindowBackground(dpy, win, BlackPixel(dpy, screen));
    XClearWindow(dpy, win);
    XSync(dpy, False);
  }
  SleepUntil(NowUsec() + 500000);
  done = true;
  player.join();
  if (out != nullptr) pa_simple_free(out);
  for (size_t k = 0; k < moments.size(); ++k)
    std::printf("event %zu %lld %lld %lld\n", k, static_cast<long long>(flashes[k]),
                static_cast<long long>(clicks[k]), static_cast<long long>(asked[k]));
  XDestroyWindow(dpy, win);
  XCloseDisplay(dpy);
  return 0;
}
