#include "app/command_line.h"

#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "app/command_line_host.h"
#include "app/pub.h"
#include "app/usage_text.h"
#include "platform/primary_screen.h"
#include "platform/screen_backend.h"
#include "platform/sound_sources.h"
#include "platform/videos_folder.h"
#include "recording/choices.h"
#include "recording/device_lists.h"
#include "recording/recording_control.h"
#include "recording/settings.h"
#include "transcoder/ff_encoder.h"

extern "C" {
#include <libavutil/log.h>
}

namespace quorvane::app {

namespace {

constexpr char kVersion[] = "quorvane 2021.5.19.1";

// Exit statuses, as data/usage.txt lists them. A recording that ended by
// itself fails too, but its file holds what was recorded and its path is
// printed last, as after a stop.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Fail(const std::string& reason, int code = kExitFailed) {
  std::fprintf(stderr, "quorvane: %s\n", reason.c_str());
  return code;
}

bool ParseInt(const std::string& text, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno || *end || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

// The main thread's dispatcher: a condition variable the record loop waits on.
class CommandLineDispatcher : public transcoder::MainThreadDispatcher {
 public:
  void Wake() override {
    {
      std::lock_guard guard(lock_);
      woken_ = true;
    }
    cv_.notify_all();
  }
  template <typename Clock, typename Duration>
  void WaitUntil(std::chrono::time_point<Clock, Duration> when) {
    std::unique_lock guard(lock_);
    cv_.wait_until(guard, when, [&] { return woken_; });
    woken_ = false;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool woken_ = false;
};

#ifdef _WIN32
// Turns Ctrl+C and Ctrl+Break at the console into the stop flag of the
// record loop (Windows has no signals to pause with). The console calls the
// handler on a thread of its own; returning TRUE keeps the process alive
// until the loop has stopped the recording and finished its file.
class SignalWatcher {
 public:
  explicit SignalWatcher(CommandLineDispatcher& dispatcher) : dispatcher_(dispatcher) {
    current_.store(this);
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
  }
  ~SignalWatcher() {
    SetConsoleCtrlHandler(&OnConsoleEvent, FALSE);
    current_.store(nullptr);
  }
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  std::atomic<bool> stop{false};
  std::atomic<int> pauseToggles{0};

 private:
  static BOOL WINAPI OnConsoleEvent(DWORD type) {
    SignalWatcher* self = current_.load();
    if (!self || (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)) return FALSE;
    self->stop = true;
    self->dispatcher_.Wake();
    return TRUE;
  }
  static inline std::atomic<SignalWatcher*> current_{nullptr};
  CommandLineDispatcher& dispatcher_;
};
#else
// Turns SIGINT/SIGTERM/SIGHUP/SIGUSR1 into flags for the record loop: an
// interrupt, a kill request, a closed terminal or the end of the session
// all stop the recording and finish its file. The signals
// are blocked in every thread (threads inherit the mask of the one that
// makes them) and taken here with sigtimedwait.
class SignalWatcher {
 public:
  explicit SignalWatcher(CommandLineDispatcher& dispatcher) : dispatcher_(dispatcher) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGHUP);
    sigaddset(&set_, SIGUSR1);
    sigaddset(&set_, WakeSignal());
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    thread_ = std::thread([this] { Loop(); });
  }
  ~SignalWatcher() {
    quit_ = true;
    // Ends the wait at once: the process exits as soon as the file is done,
    // not up to a tick later.
    pthread_kill(thread_.native_handle(), WakeSignal());
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  std::atomic<bool> stop{false};
  std::atomic<int> pauseToggles{0};

 private:
  // Only the destructor sends it, to end the loop's wait.
  static int WakeSignal() { return SIGRTMIN; }
  void Loop() {
    const timespec tick{0, 50'000'000};
    while (!quit_) {
      int sig = sigtimedwait(&set_, nullptr, &tick);
      if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) {
        stop = true;
        dispatcher_.Wake();
      } else if (sig == SIGUSR1) {
        ++pauseToggles;
        dispatcher_.Wake();
      }
    }
  }
  CommandLineDispatcher& dispatcher_;
  sigset_t set_{};
  sigset_t previous_{};
  std::atomic<bool> quit_{false};
  std::thread thread_;
};
#endif

void LoadSettings(recording::SharedState& state, std::string& saveDir) {
  const auto settings =
      recording::LoadMainWindowSettings(IniFile(), state.VideoDevices.size(), state.AudioDevices.size(),
                                        platform::GetSpecialFolderPath(platform::CSIDL_MYVIDEO));
  recording::ApplyToSharedState(settings, state);
  saveDir = settings.SaveDir;
  const auto watermark = recording::LoadWatermarkSettings(IniFile());
  state.WatermarkMode = recording::NormalizeWatermarkMode(watermark.WatermarkMode);
  state.WatermarkFile = watermark.WatermarkFile;
}

// Lays the options given over the saved settings. Empty on success, else why
// the options cannot be used.
std::string ApplyRecordOptions(const RecordOptions& options, recording::SharedState& state,
                               std::string& saveDir) {
  if (options.FrameRate) state.FrameRate = *options.FrameRate;
  if (options.Format) state.OutputExt = *options.Format;
  if (options.Quality) state.VideoBitrate = *options.Quality;
  if (options.NoCursor) state.ShowCursor = false;
  if (options.OutputDir) saveDir = *options.OutputDir;
#ifdef _WIN32
  if (options.Backend) _putenv_s(platform::kBackendVariable, options.Backend->c_str());
#else
  if (options.Backend) setenv(platform::kBackendVariable, options.Backend->c_str(), 1);
#endif
  if (options.AudioIndex) {
    const int index = *options.AudioIndex;
    const int count = static_cast<int>(state.AudioDevices.size());
    if (index != 0 && (index < 0 || index >= count)) {
      return "no sound source " + std::to_string(index) + " (see quorvane devices)";
    }
    state.AudioDeviceIndex = index;
  }
  // The saved box counts where the system offers what the computer plays;
  // asked for here, it must be offered.
  const std::string unavailable =
      options.SystemSound || state.SystemSound ? platform::SystemSoundUnavailableReason() : std::string();
  const bool offered = unavailable.empty();
  if (options.SystemSound && !offered)
    return "--system-sound: the computer's sound cannot be recorded here: " + unavailable;
  state.SystemSound = (state.SystemSound || options.SystemSound) && offered;
  if (options.Watermark) {
    if (*options.Watermark == "default") {
      state.WatermarkMode = recording::kWatermarkDefault;
    } else if (*options.Watermark == "none") {
      state.WatermarkMode = recording::kWatermarkNone;
    } else {
      state.WatermarkMode = recording::kWatermarkCustom;
      state.WatermarkFile = *options.Watermark;
    }
  }
  if (options.Camera) {
    // Camera mode as the window has it: the camera's own size and rate.
    const int32_t camera = recording::FindVideoDevice(state.VideoDevices, *options.Camera);
    if (camera < 0) return "no camera \"" + *options.Camera + "\" (see quorvane devices)";
    state.VideoDeviceIndex = camera;
    state.CaptureMode = recording::kCaptureCamera;
    return {};
  }
  state.CaptureMode = options.CaptureRegion ? recording::kCaptureRegion : recording::kCaptureFullScreen;
  return {};
}

// The monitor --monitor names, on the X server (or Windows' desktop); nothing
// without --monitor, or when no screen can be read (which the start tells).
// Empty on success, else why the choice cannot be used.
std::string MonitorOf(const RecordOptions& options, std::optional<recording::CaptureRectangle>& rect) {
  rect.reset();
  if (!options.Monitor) return {};
  if (platform::ChooseScreenBackend() == platform::ScreenBackend::Wayland)
    return "--monitor does not apply on Wayland: the desktop's screen sharing chooses the monitor";
  const std::vector<platform::Monitor> monitors = platform::ListMonitors();
  if (monitors.empty()) return {};
  const platform::Monitor* m = platform::FindMonitor(monitors, *options.Monitor);
  if (!m) return "no monitor \"" + *options.Monitor + "\" (see quorvane devices)";
  rect = recording::CaptureRectangle{m->x, m->y, m->x + m->width, m->y + m->height};
  return {};
}

std::optional<recording::CaptureRectangle> RegionOf(const RecordOptions& options) {
  if (!options.CaptureRegion) return std::nullopt;
  const RecordOptions::Region& r = *options.CaptureRegion;
  return recording::CaptureRectangle{r.X, r.Y, r.X + r.Width, r.Y + r.Height};
}

// What the transcoder's events tell the command line.
struct RecordingOutcome {
  transcoder::TProgressInfo last;
  std::string failure;        // why the recording ended by itself; empty otherwise
  bool ended = false;         // every task has ended
  bool warned = false;        // the notice of a lost sound source was printed
  bool warnedSilent = false;  // the warning of a silent source was printed
};

void FollowEncoder(transcoder::TFFEncoder& encoder, recording::RecordingControl& control,
                   RecordingOutcome& outcome, const char* sourceName) {
  const bool tty = isatty(STDERR_FILENO) != 0;
  encoder.OnStart = [&control](int) { control.EncoderStarted(); };
  encoder.OnProgress = [&outcome, tty, sourceName](const transcoder::TProgressInfo& info) {
    outcome.last = info;
    if (info.SoundSilent && !outcome.warnedSilent) {
      outcome.warnedSilent = true;
      std::fprintf(
          stderr,
          "%squorvane: warning: %s has been silent for the first 3 seconds (muted, or the wrong device?)\n",
          tty ? "\r" : "", sourceName);
    }
    if (!info.Notice.empty() && !outcome.warned) {
      // Once, on a line of its own: the recording goes on.
      outcome.warned = true;
      std::fprintf(stderr,
                   "%squorvane: warning: %s; the recording goes on with silence until it comes back\n",
                   tty ? "\r" : "", info.Notice.c_str());
    }
    if (tty) std::fprintf(stderr, "\r%s ", recording::ElapsedTimeText(info.CurrentDuration).c_str());
  };
  encoder.OnTerminate = [&control, &outcome](const transcoder::TTerminateInfo& info) {
    // The window's rules decide what is an unexpected end, and tell it once:
    // the cause in the window's words, then the system's own.
    if (control.EncoderTerminated(info)) {
      outcome.failure = recording::EndCauseText(info);
      if (outcome.failure != info.ExceptionMsg) outcome.failure += " (" + info.ExceptionMsg + ")";
    }
    if (info.TaskIndex == -1) outcome.ended = true;
  };
}

// Hands the transcoder's events over and turns signals into pause toggles
// until a stop signal, the end of the recording or `length` after the start,
// paused time included. The recording ends itself on the frame that
// completes that length less the time paused (SetEndAfter), as the FFmpeg
// tool's -t does, so a 3 s recording at 30 fps holds 90 frames and ends as
// the last is taken. The clock here ends it while paused through the end,
// and, a second later, one whose frames stopped coming.
void WaitForTheEnd(transcoder::TFFEncoder& encoder, recording::RecordingControl& control,
                   CommandLineDispatcher& dispatcher, SignalWatcher& signals, const RecordingOutcome& outcome,
                   std::optional<std::chrono::microseconds> length) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kFramesLate = std::chrono::seconds(1);
  const auto end = length ? Clock::now() + *length : Clock::time_point::max();
  Clock::duration paused = Clock::duration::zero();
  Clock::time_point pausedSince = Clock::time_point::min();  // min(): not paused
  int togglesSeen = 0;
  while (!signals.stop && !outcome.ended) {
    const bool pausedNow = pausedSince != Clock::time_point::min();
    const auto deadline = !length || pausedNow ? end : end + kFramesLate;
    const auto now = Clock::now();
    if (now >= deadline) break;
    const auto tick = now + std::chrono::milliseconds(200);
    dispatcher.WaitUntil(tick < deadline ? tick : deadline);
    encoder.ProcessPendingEvents();
    for (int toggles = signals.pauseToggles; togglesSeen < toggles; ++togglesSeen) control.StartClicked();
    if (encoder.Paused() && !pausedNow) pausedSince = Clock::now();
    if (!encoder.Paused() && pausedNow) {
      paused += Clock::now() - pausedSince;
      pausedSince = Clock::time_point::min();
      if (length) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(*length - paused).count();
        encoder.SetEndAfter(left > 0 ? left : 1);
      }
    }
  }
}

int RunRecord(const std::vector<std::string>& args, const ClickHighlightPictureSource& pictures) {
  RecordOptions options;
  std::string reason = ParseRecordArgs(args, options);
  if (!reason.empty()) return Fail(reason + "\n" + "see quorvane --help", kExitUsage);

  // The terminal shows the elapsed time; FFmpeg's chatter would break it up.
  av_log_set_level(AV_LOG_ERROR);
  // Before any thread exists, so that every thread inherits the blocked signals.
  CommandLineDispatcher dispatcher;
  SignalWatcher signals(dispatcher);

  InitPub();
  recording::SharedState& state = State();
  std::string saveDir;
  std::optional<recording::CaptureRectangle> monitor;
  LoadSettings(state, saveDir);
  reason = ApplyRecordOptions(options, state, saveDir);
  if (reason.empty()) reason = MonitorOf(options, monitor);
  if (!reason.empty()) return Fail(reason, kExitUsage);

  transcoder::TFFEncoder encoder(&dispatcher);
  recording::FFEncoderControl encoderControl(encoder);
  CommandLineHost host(state, encoder, saveDir, RegionOf(options), monitor);
  const auto control = MakeRecordingControl(state, encoderControl, host);
  host.SetControl(control.get());
  RecordingOutcome outcome;
  FollowEncoder(encoder, *control, outcome,
                state.AudioDeviceIndex > 0 ? "the sound source" : "the computer's sound");

  if (!StartRecorder(encoder, state, pictures)) return Fail(encoder.LastErrMsg());
  std::optional<std::chrono::microseconds> length;
  if (options.Seconds) {
    length = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(*options.Seconds));
    encoder.SetEndAfter(length->count());
  }
  // The window's start button: the same checks, in the same order.
  control->StartClicked();
  if (host.StartedFile().empty())
    return Fail(host.Message().empty() ? "the recording did not start" : host.Message());

  WaitForTheEnd(encoder, *control, dispatcher, signals, outcome, length);
  control->StopClicked();
  encoder.Stop(true);
  encoder.ClearTasks();
  if (isatty(STDERR_FILENO) != 0) std::fputc('\n', stderr);
  const transcoder::TProgressInfo& last = outcome.last;
  std::fprintf(stderr, "recorded %s, %lld frames, %lld lost\n",
               recording::ElapsedTimeText(last.CurrentDuration).c_str(), static_cast<long long>(last.Frames),
               static_cast<long long>(last.DroppedFrames));
  const std::string& file = host.StartedFile();
  if (!outcome.failure.empty()) {
    Fail("the recording ended early: " + outcome.failure);
    std::printf("%s\n", file.c_str());
    return kExitFailed;
  }
  std::printf("%s\n", file.c_str());
  return 0;
}

int RunDevices() {
  InitPub();
  const auto& state = State();
  std::printf("sound sources (record --audio INDEX):\n");
  if (state.AudioDevices.empty()) std::printf("  (none)\n");
  for (size_t i = 0; i < state.AudioDevices.size(); ++i)
    std::printf("  %zu  %s\n", i, state.AudioDevices[i].c_str());
  std::printf("cameras (record --camera INDEX|NAME):\n");
  if (state.VideoDevices.empty()) std::printf("  (none)\n");
  for (size_t i = 0; i < state.VideoDevices.size(); ++i)
    std::printf("  %zu  %s\n", i, state.VideoDevices[i].c_str());
  if (platform::ChooseScreenBackend() == platform::ScreenBackend::Wayland) {
    // A Wayland program is not told the monitors: the portal's dialog picks one.
    std::printf("monitors:\n  (chosen by the desktop's screen sharing on Wayland)\n");
    return 0;
  }
  std::printf("monitors (record --monitor NAME|INDEX):\n");
  const std::vector<platform::Monitor> monitors = platform::ListMonitors();
  if (monitors.empty()) std::printf("  (none)\n");
  for (size_t i = 0; i < monitors.size(); ++i) {
    const platform::Monitor& m = monitors[i];
    std::printf("  %zu  %s  %dx%d%+d%+d%s\n", i, m.name.c_str(), m.width, m.height, m.x, m.y,
                m.primary ? "  primary" : "");
  }
  return 0;
}

}  // namespace

std::string ParseRecordArgs(const std::vector<std::string>& args, RecordOptions& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--no-cursor") {
      options.NoCursor = true;
      continue;
    }
    if (name == "--system-sound") {
      options.SystemSound = true;
      continue;
    }
    static const char* const kWithValue[] = {"--seconds", "--fps",     "--format", "--quality",
                                             "--region",  "--camera",  "--audio",  "--watermark",
                                             "--output",  "--backend", "--monitor"};
    bool known = false;
    for (const char* k : kWithValue) known = known || name == k;
    if (!known) return "unknown option \"" + name + "\"";
    if (i + 1 >= args.size()) return "missing value for " + name;
    const std::string& value = args[++i];
    if (name == "--seconds") {
      char* end = nullptr;
      double seconds = std::strtod(value.c_str(), &end);
      if (value.empty() || *end || !(seconds > 0)) return "--seconds needs a positive number";
      options.Seconds = seconds;
    } else if (name == "--fps") {
      char* end = nullptr;
      double fps = std::strtod(value.c_str(), &end);
      if (value.empty() || *end || !(fps > 0) || fps > 1000)
        return "--fps needs a number of frames per second";
      options.FrameRate = value;
    } else if (name == "--format") {
      if (!recording::IsOneOf(value, recording::kContainerExts)) return "--format is mp4, avi or wmv";
      options.Format = value;
    } else if (name == "--quality") {
      if (!recording::IsOneOf(value, recording::kQualities)) return "--quality is 500k, 1000k or 2000k";
      options.Quality = value;
    } else if (name == "--region") {
      RecordOptions::Region r;
      std::string parts[4];
      size_t start = 0;
      int n = 0;
      for (; n < 4; ++n) {
        size_t comma = value.find(',', start);
        parts[n] = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (comma == std::string::npos) {
          ++n;
          break;
        }
        start = comma + 1;
      }
      if (n != 4 || value.find(',', start) != std::string::npos || !ParseInt(parts[0], r.X) ||
          !ParseInt(parts[1], r.Y) || !ParseInt(parts[2], r.Width) || !ParseInt(parts[3], r.Height) ||
          r.X < 0 || r.Y < 0 || r.Width < 2 || r.Height < 2) {
        return "--region is X,Y,W,H with X,Y >= 0 and W,H >= 2";
      }
      options.CaptureRegion = r;
    } else if (name == "--camera") {
      if (value.empty()) return "--camera needs a camera's index or name (see quorvane devices)";
      options.Camera = value;
    } else if (name == "--audio") {
      int index = 0;
      if (!ParseInt(value, index) || index < 0) return "--audio needs a device index (see quorvane devices)";
      options.AudioIndex = index;
    } else if (name == "--watermark") {
      if (value.empty()) return "--watermark is default, none or a PNG file";
      options.Watermark = value;
    } else if (name == "--output") {
      options.OutputDir = value;
    } else if (name == "--monitor") {
      if (value.empty()) return "--monitor needs a monitor's name or index (see quorvane devices)";
      options.Monitor = value;
    } else if (name == "--backend") {
      if (!platform::ParseScreenBackend(value)) return "--backend is x11 or wayland";
      options.Backend = value;
    }
  }
  if (options.Monitor && options.CaptureRegion) return "--monitor and --region cannot be used together";
  if (options.Camera && options.CaptureRegion) return "--camera and --region cannot be used together";
  if (options.Camera && options.Monitor) return "--camera and --monitor cannot be used together";
  return {};
}

bool IsCommandLineVerb(const char* arg) {
  if (!arg) return false;
  for (const char* verb : {"record", "devices", "--help", "-h", "--version"}) {
    if (std::strcmp(arg, verb) == 0) return true;
  }
  return false;
}

int RunCommandLine(int argc, char** argv, const ClickHighlightPictureSource& pictures) {
  const std::string verb = argc > 1 ? argv[1] : "--help";
  std::vector<std::string> rest(argv + (argc > 1 ? 2 : 1), argv + argc);
  if (verb == "--version") {
    std::puts(kVersion);
    return 0;
  }
  if (verb == "--help" || verb == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (verb == "devices") return RunDevices();
  if (verb == "record") return RunRecord(rest, pictures);
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

}  // namespace quorvane::app
