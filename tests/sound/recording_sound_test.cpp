// Whole recordings with sound through the command line, checked with the
// ffmpeg and ffprobe tools: the container's audio codec, the sound's length
// against the picture's, its pitch, a pause in the middle, sound from the
// first frame to the stop, a sound card whose clock is off and a source that
// stops delivering for a while.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "sound_test_util.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quorvane::sound_test::Background;
using quorvane::sound_test::Run;
using quorvane::sound_test::SourceIndex;

constexpr double kRate = 44100;

struct Recording {
  fs::path file;
  std::string audio_codec;
  double video_seconds = 0;
  double audio_seconds = 0;
  std::vector<double> samples;  // the sound, mono, 44100 Hz
};

// Probes the recording: the audio codec, the video's length (from the first
// frame's time to the end of the last one's, so that a frame dropped under load
// in the middle does not shorten it: players show the one before it longer)
// and the decoded sound.
Recording Probe(const fs::path& file) {
  Recording r;
  r.file = file;
  const std::string f = "'" + file.string() + "'";
  std::istringstream(
      Run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name "
          "-of default=nw=1:nk=1 " +
          f)) >>
      r.audio_codec;
  std::string rate;
  std::istringstream(
      Run("ffprobe -v error -select_streams v:0 -show_entries "
          "stream=r_frame_rate -of default=nw=1:nk=1 " +
          f)) >>
      rate;
  int num = 0, den = 1;
  std::sscanf(rate.c_str(), "%d/%d", &num, &den);
  std::istringstream times(
      Run("ffprobe -v error -select_streams v:0 -show_entries "
          "frame=best_effort_timestamp_time -of csv=p=0 " +
          f));
  double first = 1e9, last = -1e9;
  for (std::string line; std::getline(times, line);) {
    if (line.empty() || line == "N/A") continue;
    const double t = std::stod(line);
    first = std::min(first, t);
    last = std::max(last, t);
  }
  if (num > 0 && last >= first) r.video_seconds = last - first + static_cast<double>(den) / num;
  const fs::path raw = file.string() + ".raw";
  Run("ffmpeg -v error -y -i " + f + " -map 0:a:0 -ac 1 -ar 44100 -f s16le '" + raw.string() + "'");
  std::ifstream in(raw, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  r.samples =
      quorvane::sound_test::FirstChannel(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 16, 1);
  r.audio_seconds = r.samples.size() / 44100.0;
  return r;
}

// Loudness of each 10 ms of the sound.
std::vector<double> WindowRms(const std::vector<double>& s) {
  const size_t win = 441;
  std::vector<double> rms;
  for (size_t at = 0; at + win <= s.size(); at += win) {
    double sum = 0;
    for (size_t i = at; i < at + win; ++i) sum += s[i] * s[i];
    rms.push_back(std::sqrt(sum / win));
  }
  return rms;
}

// The 10 ms stretches inside the sound that are far quieter than the tone:
// gaps. The start (encoders fade in) and the silence after the last of the
// tone (sound the source had not yet handed over when the recording stopped,
// filled in so that the sound lasts as long as the picture) do not count.
int QuietStretches(const std::vector<double>& s) {
  const std::vector<double> rms = WindowRms(s);
  if (rms.size() < 40) return 0;
  std::vector<double> sorted = rms;
  std::sort(sorted.begin(), sorted.end());
  const double typical = sorted[sorted.size() / 2];
  size_t last_loud = 0;
  for (size_t i = 0; i < rms.size(); ++i)
    if (rms[i] >= typical / 3) last_loud = i;
  int quiet = 0;
  for (size_t i = 10; i < last_loud; ++i) quiet += rms[i] < typical / 3;
  return quiet;
}

// Milliseconds of silence before the first and after the last sound of a
// tone at least as loud as `floor` (RMS).
struct Edges {
  int lead_ms = -1;
  int tail_ms = -1;
};
Edges EdgeSilence(const std::vector<double>& s, double floor = 0.05) {
  const std::vector<double> rms = WindowRms(s);
  Edges e;
  for (size_t i = 0; i < rms.size() && e.lead_ms < 0; ++i)
    if (rms[i] >= floor) e.lead_ms = static_cast<int>(i * 10);
  for (size_t i = rms.size(); i-- > 0 && e.tail_ms < 0;)
    if (rms[i] >= floor) e.tail_ms = static_cast<int>((rms.size() - 1 - i) * 10);
  return e;
}

// The longest run of 10 ms stretches quieter than `floor`: its start and
// length in seconds.
std::pair<double, double> LongestQuiet(const std::vector<double>& s, double floor = 0.05) {
  const std::vector<double> rms = WindowRms(s);
  size_t best_at = 0, best_len = 0, run = 0;
  for (size_t i = 0; i < rms.size(); ++i) {
    run = rms[i] < floor ? run + 1 : 0;
    if (run > best_len) best_len = run, best_at = i + 1 - run;
  }
  return {best_at * 0.01, best_len * 0.01};
}

// How far the sound strays from a pure tone near `hz`: over every 10 ms
// window (5 ms apart) the best fitting sine of a frequency within 0.6 % of
// `hz`, and the worst window's residual against the tone's amplitude. A
// dropped or doubled block, a click or a gap breaks the tone's phase inside
// some window. Windows in the first and last 100 ms are left out.
double WorstSineMisfit(const std::vector<double>& s, double hz, double amplitude) {
  const size_t win = 441, hop = 220;
  std::vector<std::vector<double>> sines, cosines;
  for (int k = -3; k <= 3; ++k) {
    const double w = 2 * std::numbers::pi * hz * (1 + k * 0.002) / kRate;
    sines.emplace_back(), cosines.emplace_back();
    for (size_t i = 0; i < win; ++i) {
      sines.back().push_back(std::sin(w * static_cast<double>(i)));
      cosines.back().push_back(std::cos(w * static_cast<double>(i)));
    }
  }
  double worst = 0;
  for (size_t at = 4410; at + win + 4410 <= s.size(); at += hop) {
    double best = 1e9;
    for (int k = -3; k <= 3; ++k) {
      const std::vector<double>& sn = sines[static_cast<size_t>(k + 3)];
      const std::vector<double>& cs = cosines[static_cast<size_t>(k + 3)];
      // Least squares over sin and cos.
      double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
      for (size_t i = 0; i < win; ++i) {
        ss += sn[i] * sn[i], cc += cs[i] * cs[i], sc += sn[i] * cs[i];
        ys += s[at + i] * sn[i], yc += s[at + i] * cs[i];
      }
      const double det = ss * cc - sc * sc;
      const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
      double err = 0;
      for (size_t i = 0; i < win; ++i) {
        const double d = s[at + i] - a * sn[i] - b * cs[i];
        err += d * d;
      }
      best = std::min(best, std::sqrt(err / win));
    }
    worst = std::max(worst, best / (amplitude / std::sqrt(2.0)));
  }
  return worst;
}

// Each white frame of `file` has its click within 40 ms: a flash shows on
// the first frame taken after it, so up to a frame period after its click.
// At least `least` flashes must be there (on a busy machine the first may
// come before the recording's first frame).
void ExpectEachClickOnItsFlash(const fs::path& file, int fps, size_t least) {
  const std::vector<double> flashes = quorvane::sound_test::WhiteOnsets(file);
  const std::vector<double> clicks = quorvane::sound_test::ClickOnsets(file);
  ASSERT_GE(flashes.size(), least) << flashes.size() << " white frames, " << clicks.size() << " clicks";
  const double period = 1.0 / fps;
  std::vector<double> offsets;
  for (size_t k = 0; k < flashes.size(); ++k) {
    double nearest = 1e9;
    for (double t : clicks)
      if (std::abs(t - flashes[k]) < std::abs(nearest)) nearest = t - flashes[k];
    EXPECT_GE(nearest, -0.040 - period) << "flash " << k << " at " << flashes[k] << " s";
    EXPECT_LE(nearest, 0.040) << "flash " << k << " at " << flashes[k] << " s";
    offsets.push_back(nearest * 1000);
  }
  std::sort(offsets.begin(), offsets.end());
  std::printf("clicks against %zu flashes: %.1f to %.1f ms, median %.1f ms\n", offsets.size(), offsets.front(),
              offsets.back(), offsets[offsets.size() / 2]);
}

// Removes a test's folder. A pipe card may still be taking its fifo away
// while the tree is walked, which fails that walk: a second one finds the
// rest.
void RemoveTree(const fs::path& dir) {
  std::error_code error;
  if (fs::remove_all(dir, error) == static_cast<std::uintmax_t>(-1)) fs::remove_all(dir, error);
}

class RecordingSound : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto sine = SourceIndex("sine");
    ASSERT_TRUE(sine.has_value());
    audio_index_ = std::to_string(*sine + 1);  // entry 0 of the list is "no sound"
    dir_ = fs::temp_directory_path() /
           ("quorvane-sound-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    RemoveTree(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { RemoveTree(dir_); }

  // Starts `quorvane record` with these options; its output goes to a file.
  pid_t Start(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {std::string(QUORVANE_BIN_DIR) + "/quorvane",
                                     "record",
                                     "--audio",
                                     audio_index_,
                                     "--output",
                                     dir_.string(),
                                     "--watermark",
                                     "none"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (dir_ / "log.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Waits for the recorder and returns the recording it names last.
  fs::path Finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log();
    for (const auto& e : fs::directory_iterator(dir_)) {
      const auto ext = e.path().extension();
      if (ext == ".mp4" || ext == ".avi" || ext == ".wmv") return e.path();
    }
    return {};
  }

  // Records `seconds` from sound device `index` (as --audio counts) into a
  // container; the file, or empty after a failure.
  fs::path RecordFor(const std::string& index, const char* seconds, const char* format) {
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    audio_index_ = index;
    const fs::path file = Finish(Start({"--seconds", seconds, "--format", format}));
    EXPECT_FALSE(file.empty()) << Log();
    return file;
  }

  void ExpectSoundFromFirstFrameToStop(const std::string& index, const char* source) {
    for (const char* format : {"mp4", "avi", "wmv"}) {
      SCOPED_TRACE(std::string(source) + ", " + format);
      const fs::path file = RecordFor(index, "4", format);
      ASSERT_FALSE(file.empty());
      const Recording r = Probe(file);
      EXPECT_NEAR(r.audio_seconds, r.video_seconds, 0.05);
      const Edges e = EdgeSilence(r.samples);
      EXPECT_GE(e.lead_ms, 0) << "no sound at all";
      EXPECT_LE(e.lead_ms, 50) << "silence at the start";
      EXPECT_LE(e.tail_ms, 50) << "silence at the end";
    }
  }

  std::string Log() {
    std::ifstream in(dir_ / "log.txt");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  std::string audio_index_;
  fs::path dir_;
};

TEST_F(RecordingSound, EveryContainerCarriesTheToneAsLongAsThePicture) {
  struct Case {
    const char* format;
    const char* codec;
  };
  for (const Case& c : {Case{"mp4", "aac"}, Case{"avi", "mp3"}, Case{"wmv", "wmav2"}}) {
    SCOPED_TRACE(c.format);
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    const fs::path file = Finish(Start({"--seconds", "5", "--format", c.format}));
    ASSERT_FALSE(file.empty()) << Log();
    const Recording r = Probe(file);
    EXPECT_EQ(r.audio_codec, c.codec);
    EXPECT_GT(r.video_seconds, 4.0);
    EXPECT_NEAR(r.audio_seconds, r.video_seconds, 0.05);
    ASSERT_GT(r.samples.size(), 44100u * 2);
    const std::vector<double> middle(r.samples.begin() + 44100, r.samples.begin() + 2 * 44100);
    EXPECT_NEAR(quorvane::sound_test::DominantFrequency(middle, 44100), 440, 5);
    EXPECT_EQ(QuietStretches(r.samples), 0) << "the sound has a gap";
  }
}

// Two seconds paused in the middle: the sound of the pause is left out (the
// sound stays as long as the picture, which leaves the pause out too), and
// the sound has no gap where the pause was.
TEST_F(RecordingSound, PauseLeavesNoSoundAndNoGap) {
  const pid_t pid = Start({"--format", "mp4"});
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  kill(pid, SIGUSR1);
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  kill(pid, SIGUSR1);
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  kill(pid, SIGTERM);
  const fs::path file = Finish(pid);
  ASSERT_FALSE(file.empty()) << Log();
  const Recording r = Probe(file);
  EXPECT_GT(r.video_seconds, 4.0);
  EXPECT_LT(r.video_seconds, 6.0) << "the paused two seconds are not in the picture";
  EXPECT_NEAR(r.audio_seconds, r.video_seconds, 0.05);
  EXPECT_EQ(QuietStretches(r.samples), 0) << "the sound has a gap";
}

}  // namespace

namespace {

// A tone keeps sounding into the null sink from before the recording starts
// until after it stops, and the source at hand has it all along: the file
// has sound from its first frame to its last, in every container.
// The null sink's monitor delivers in small pieces.
TEST_F(RecordingSound, SoundFromTheFirstFrameToTheStop) {
  const auto monitor = SourceIndex("nullsink.monitor");
  ASSERT_TRUE(monitor.has_value());
  Background tone(
      "exec ffmpeg -nostdin -v error -re -f lavfi -i sine=frequency=440 "
      "-f pulse -device nullsink tone");
  ASSERT_TRUE(tone.running());
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  ExpectSoundFromFirstFrameToStop(std::to_string(*monitor + 1), "null sink monitor");
}

// The test desktop's sine source has a fixed latency of two seconds: it hands
// over its sound in two-second blocks, so the sound up to the stop comes with
// its next block, up to two seconds after the stop. The stop waits for it.
TEST_F(RecordingSound, SoundFromTheFirstFrameToTheStopOfABlockSource) {
  ExpectSoundFromFirstFrameToStop(audio_index_, "sine");
}

// A pipe source fed by the system clock 0.2 % faster than it claims: the
// sound is resampled to follow the picture, without a gap, a jump, a dropped
// or a doubled block (the tone stays a clean sine everywhere).
TEST_F(RecordingSound, SteadyToneThroughAFastCardHasNoGapOrJump) {
  const fs::path fifo = dir_ / "card.fifo";
  const std::string module =
      quorvane::sound_test::Run("pactl load-module module-pipe-source source_name=fastcard file='" +
                                fifo.string() + "' format=s16le rate=44100 channels=1");
  ASSERT_FALSE(module.empty());
  {
    Background card(std::string("exec '") + QUORVANE_BIN_DIR + "/pipe_card' --fifo '" + fifo.string() +
                    "' --ppm 2000 --tone 440");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto index = SourceIndex("fastcard");
    ASSERT_TRUE(index.has_value());
    audio_index_ = std::to_string(*index + 1);
    const fs::path file = Finish(Start({"--seconds", "20", "--format", "mp4"}));
    ASSERT_FALSE(file.empty()) << Log();
    const Recording r = Probe(file);
    EXPECT_NEAR(r.audio_seconds, r.video_seconds, 0.05);
    EXPECT_EQ(QuietStretches(r.samples), 0) << "the sound has a gap";
    const Edges e = EdgeSilence(r.samples);
    EXPECT_LE(e.lead_ms, 50);
    EXPECT_LE(e.tail_ms, 50);
    // The card plays 440 Hz by its own clock: 0.2 % higher by the system's.
    ASSERT_GT(r.samples.size(), 44100u * 7);
    const std::vector<double> middle(r.samples.begin() + 44100 * 6, r.samples.begin() + 44100 * 7);
    const double hz = quorvane::sound_test::DominantFrequency(middle, kRate);
    EXPECT_NEAR(hz, 440 * 1.002, 1.5);
    EXPECT_LT(WorstSineMisfit(r.samples, hz, 16000 / 32768.0), 0.1);
  }
  quorvane::sound_test::Run("pactl unload-module " + module);
}

// The source stops delivering for two seconds in the middle (suspended):
// the file has silence in that place and the tone before and after it, and
// the sound after it is not moved (it still ends with the picture).
TEST_F(RecordingSound, ASourceThatStopsDeliveringLeavesSilenceInItsPlace) {
  const auto monitor = SourceIndex("nullsink.monitor");
  ASSERT_TRUE(monitor.has_value());
  Background tone(
      "exec ffmpeg -nostdin -v error -re -f lavfi -i sine=frequency=440 "
      "-f pulse -device nullsink tone");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  audio_index_ = std::to_string(*monitor + 1);
  const pid_t pid = Start({"--seconds", "10", "--format", "mp4"});
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(5000));
  // The monitor follows its sink: suspending the sink stops both.
  quorvane::sound_test::Run("pactl suspend-sink nullsink 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  quorvane::sound_test::Run("pactl suspend-sink nullsink 0");
  const fs::path file = Finish(pid);
  ASSERT_FALSE(file.empty()) << Log();
  const Recording r = Probe(file);
  EXPECT_NEAR(r.audio_seconds, r.video_seconds, 0.05);
  const auto [at, length] = LongestQuiet(r.samples);
  EXPECT_NEAR(length, 2.0, 0.3) << "silence where the source delivered nothing";
  EXPECT_GT(at, 0.5) << "the sound before the hole is there";
  EXPECT_LT(at + length, r.audio_seconds - 1.5) << "the sound after the hole is there";
  EXPECT_LE(EdgeSilence(r.samples).tail_ms, 50) << "the sound after the hole was moved";
}

// The sound source goes away for three seconds in the middle of a recording
// from a sound server of the test's own (killed and started again, or the
// chosen source unloaded and loaded again): the recording goes on until it
// is stopped, the user is warned once, and the file has the tone before and
// after, silence between, and the sound after the gap in its place (it
// still ends with the picture). The silence lasts from the loss until the
// source is found again and has handed over its first sound (a null sink's
// monitor takes up to two seconds), which on a busy machine is some
// seconds after its return.
TEST_F(RecordingSound, ALostSoundSourceLeavesSilenceAndTheRecordingGoesOn) {
  using quorvane::sound_test::PrivateServer;
  struct Case {
    const char* what;
    const char* warning;
    bool kill_server;
  };
  const Case cases[] = {
      {"server killed and started again", "warning: the sound server went away", true},
      {"source unloaded and loaded again", "warning: the sound source was removed", false},
  };
  const std::string sink = "module-null-sink sink_name=nullsink";
  // A short playback buffer: the tone reaches the sink as soon as it plays.
  const std::string play =
      "exec ffmpeg -nostdin -v quiet -re -f lavfi -i sine=frequency=440 "
      "-buffer_duration 50 -f pulse -device nullsink tone";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    PrivateServer server({sink});
    ASSERT_TRUE(server.running());
    const auto monitor = SourceIndex("nullsink.monitor");
    ASSERT_TRUE(monitor.has_value());
    audio_index_ = std::to_string(*monitor + 1);
    auto tone = std::make_unique<Background>(play);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const pid_t pid = Start({"--format", "mp4"});
    ASSERT_GT(pid, 0);
    // The recording has begun once its file is there.
    const auto recording = [&] {
      for (const auto& e : fs::directory_iterator(dir_))
        if (e.path().extension() == ".mp4") return true;
      return false;
    };
    for (int i = 0; i < 400 && !recording(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(recording()) << Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    if (c.kill_server)
      server.Kill();
    else
      quorvane::sound_test::Run("pactl unload-module module-null-sink");
    tone.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    if (c.kill_server)
      ASSERT_TRUE(server.Start());
    else
      quorvane::sound_test::Run("pactl load-module " + sink + " >/dev/null");
    tone = std::make_unique<Background>(play);
    std::this_thread::sleep_for(std::chrono::milliseconds(7000));
    kill(pid, SIGTERM);
    const fs::path file = Finish(pid);
    tone.reset();
    ASSERT_FALSE(file.empty()) << Log();
    const std::string log = Log();
    EXPECT_NE(log.find(c.warning), std::string::npos) << log;
    EXPECT_EQ(log.find("warning:"), log.rfind("warning:")) << "warned once\n" << log;
    const Recording r = Probe(file);
    EXPECT_GT(r.video_seconds, 11.0) << "the recording went on";
    EXPECT_NEAR(r.audio_seconds, r.video_seconds, 0.05);
    const auto [at, length] = LongestQuiet(r.samples);
    EXPECT_GT(length, 2.8) << "silence while the source was gone";
    EXPECT_GT(at, 2.0) << "the tone before the loss is there";
    // Seven seconds were recorded after the return.
    EXPECT_LT(at + length, r.audio_seconds - 2.0) << "the tone after the return is there";
    EXPECT_LE(EdgeSilence(r.samples).tail_ms, 50) << "the sound after the gap was moved";
  }
}

}  // namespace

namespace {

// Power of the recording at `hz` in each `step`-long window from the first
// to the last whole one, as a part of its power at `against` (a frequency
// neither source plays), so that a window without the tone shows as ~1.
std::vector<double> ToneAgainstNoise(const std::vector<double>& s, double hz, double against,
                                     double step = 0.2) {
  std::vector<double> out;
  const auto n = static_cast<size_t>(step * kRate);
  for (size_t at = 0; at + n <= s.size(); at += n) {
    const std::vector<double> w(s.begin() + static_cast<std::ptrdiff_t>(at),
                                s.begin() + static_cast<std::ptrdiff_t>(at + n));
    out.push_back(quorvane::sound_test::PowerAt(w, kRate, hz) /
                  std::max(quorvane::sound_test::PowerAt(w, kRate, against), 1e-12));
  }
  return out;
}

// The smallest of `ratios`, where the tone is the weakest.
double Weakest(const std::vector<double>& ratios) {
  return ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
}

// What the computer plays: a 660 Hz tone to the null sink, the default output.
constexpr char kPlay660[] =
    "exec ffmpeg -nostdin -v quiet -re -f lavfi -i sine=frequency=660 "
    "-buffer_duration 50 -f pulse -device nullsink tone";

}  // namespace

// The 440 Hz source as the device and a 660 Hz tone played to the output:
// one sound track holding both, each from the first window to the last, as
// long as the picture; without the device, the computer's tone alone.
TEST_F(RecordingSound, TheDeviceAndWhatTheComputerPlaysInOneTrack) {
  Background tone(kPlay660);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  struct Case {
    const char* what;
    const char* audio;  // --audio; empty: the sine source
    const char* format;
    bool device_tone;
  };
  const std::string sine = audio_index_;
  for (const Case& c : {Case{"both, mp4", "", "mp4", true}, Case{"both, avi", "", "avi", true},
                        Case{"the computer's sound alone", "0", "mp4", false}}) {
    SCOPED_TRACE(c.what);
    const fs::path file = [&] {
      for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
      audio_index_ = *c.audio != '\0' ? c.audio : sine;
      return Finish(Start({"--seconds", "6", "--format", c.format, "--system-sound"}));
    }();
    ASSERT_FALSE(file.empty()) << Log();
    const Recording r = Probe(file);
    EXPECT_GT(r.video_seconds, 5.0);
    EXPECT_NEAR(r.audio_seconds, r.video_seconds, 0.05);
    EXPECT_GT(Weakest(ToneAgainstNoise(r.samples, 660, 550)), 100)
        << "the computer's tone is missing somewhere";
    const double device = Weakest(ToneAgainstNoise(r.samples, 440, 550));
    if (c.device_tone)
      EXPECT_GT(device, 100) << "the device's tone is missing somewhere";
    else
      EXPECT_LT(device, 10) << "no device, no 440 Hz";
  }
}

// What the computer plays goes away in the middle (its output removed): the
// device's tone goes on without a gap, the user is told, and the file is as
// long as the picture.
TEST_F(RecordingSound, ALostSecondSourceLeavesTheOther) {
  using quorvane::sound_test::PrivateServer;
  PrivateServer server(
      {"module-sine-source source_name=sine frequency=440", "module-null-sink sink_name=nullsink"});
  ASSERT_TRUE(server.running());
  const auto sine = SourceIndex("sine");
  ASSERT_TRUE(sine.has_value());
  audio_index_ = std::to_string(*sine + 1);
  auto tone = std::make_unique<Background>(kPlay660);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const pid_t pid = Start({"--format", "mp4", "--system-sound"});
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  quorvane::sound_test::Run("pactl unload-module module-null-sink");
  tone.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  kill(pid, SIGTERM);
  const fs::path file = Finish(pid);
  ASSERT_FALSE(file.empty()) << Log();
  const std::string log = Log();
  EXPECT_NE(log.find("warning: the computer's sound output was removed"), std::string::npos) << log;
  const Recording r = Probe(file);
  EXPECT_GT(r.video_seconds, 6.0);
  EXPECT_NEAR(r.audio_seconds, r.video_seconds, 0.05);
  // In tenths of a second: a gap in the device's tone shows.
  EXPECT_GT(Weakest(ToneAgainstNoise(r.samples, 440, 550, 0.1)), 30) << "the device's tone has a gap";
  // The computer's tone is there before the loss and gone after it.
  const auto computer = ToneAgainstNoise(r.samples, 660, 550, 0.5);
  ASSERT_GT(computer.size(), 8u);
  EXPECT_GT(computer[2], 100);
  EXPECT_LT(computer[computer.size() - 2], 10);
}

// A source that gives nothing but silence for the first seconds (muted here)
// is warned about once; a live one is not.
TEST_F(RecordingSound, ASilentSourceIsWarnedAbout) {
  using quorvane::sound_test::PrivateServer;
  PrivateServer server({"module-sine-source source_name=sine frequency=440"});
  ASSERT_TRUE(server.running());
  const auto sine = SourceIndex("sine");
  ASSERT_TRUE(sine.has_value());
  for (const bool muted : {true, false}) {
    SCOPED_TRACE(muted ? "muted" : "live");
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    quorvane::sound_test::Run(std::string("pactl set-source-mute sine ") + (muted ? "1" : "0"));
    const fs::path file = RecordFor(std::to_string(*sine + 1), "5", "mp4");
    ASSERT_FALSE(file.empty());
    const std::string log = Log();
    const auto at = log.find("warning: the sound source has been silent");
    EXPECT_EQ(at != std::string::npos, muted) << log;
    if (muted) {
      EXPECT_EQ(log.find("warning:"), log.rfind("warning:")) << "warned once\n" << log;
    }
  }
}

namespace {

// The sound server is killed and started again in the middle of a recording,
// with two kinds of source: one that hands over its sound every 20 ms (a
// pipe source fed by the system clock, with a click at each moment the
// screen flashes white) and one that hands over two-second blocks (a sine
// source, which also gives its two seconds at once when connected again).
// After the return the sound keeps its place: each click still falls on its
// white frame, and the sound lasts as long as the picture.
TEST_F(RecordingSound, SoundStaysInStepAcrossASoundServerRestart) {
  using quorvane::sound_test::PrivateServer;
  const std::string fifo = (dir_ / "card.fifo").string();
  struct Case {
    const char* what;
    std::string module;
    const char* source;
    bool clicks;
  };
  const Case cases[] = {
      {"20 ms pipe source with clicks",
       "module-pipe-source source_name=clickcard file=" + fifo + " format=s16le rate=44100 channels=1",
       "clickcard", true},
      {"sine source in two-second blocks", "module-sine-source source_name=blocks frequency=440", "blocks",
       false},
  };
  const std::string flasher = std::string("exec '") + QUORVANE_BIN_DIR + "/sync_flasher' --pipe '" + fifo +
                              "' --ppm 0 --period 0.77 ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ".mp4") fs::remove(e.path());
    PrivateServer server({c.module});
    ASSERT_TRUE(server.running());
    std::unique_ptr<Background> events;
    if (c.clicks) events = std::make_unique<Background>(flasher + "--delay 2 --count 3");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto index = SourceIndex(c.source);
    ASSERT_TRUE(index.has_value());
    audio_index_ = std::to_string(*index + 1);
    const pid_t pid = Start({"--seconds", "12", "--format", "mp4", "--fps", "30", "--region", "0,0,320,240"});
    ASSERT_GT(pid, 0);
    // Three flashes before the loss, four after the return.
    std::this_thread::sleep_for(std::chrono::milliseconds(3800));
    server.Kill();
    events.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    fs::remove(fifo);  // the killed server left it, and the pipe source makes its own
    ASSERT_TRUE(server.Start());
    if (c.clicks) events = std::make_unique<Background>(flasher + "--delay 2.2 --count 4");
    const fs::path file = Finish(pid);
    events.reset();
    ASSERT_FALSE(file.empty()) << Log();
    EXPECT_NE(Log().find("warning: the sound server went away"), std::string::npos) << Log();
    const Recording r = Probe(file);
    EXPECT_NEAR(r.audio_seconds, r.video_seconds, 0.1);
    if (!c.clicks) continue;
    // Seven flashes; on a busy machine the first may come before the
    // recording's first frame.
    ExpectEachClickOnItsFlash(file, 30, 6);
  }
}

// Flash and click pairs over a minute, through each source: the device (a
// pipe source whose clock runs 300 ppm fast, 18 ms a minute if nothing
// followed it) and what the computer plays (the clicks played to the null
// sink, recorded from its monitor alone). Every click stays within 40 ms of
// its flash from the first to the last.
TEST_F(RecordingSound, FlashesAndClicksStayInStepForAMinuteThroughEachSource) {
  using quorvane::sound_test::PrivateServer;
  const std::string fifo = (dir_ / "card.fifo").string();
  PrivateServer server(
      {"module-pipe-source source_name=clickcard file=" + fifo + " format=s16le rate=44100 channels=1",
       "module-null-sink sink_name=nullsink"});
  ASSERT_TRUE(server.running());
  struct Case {
    const char* what;
    std::string clicks;  // where sync_flasher puts them
    bool system_sound;
  };
  const Case cases[] = {
      {"the device, its clock 300 ppm fast", "--pipe '" + fifo + "' --ppm 300", false},
      {"what the computer plays", "--sink nullsink", true},
  };
  // 24 flashes 2.31 s apart from 2 s on: the last one 55 s into the 62.
  constexpr int kFlashes = 24;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ".mp4") fs::remove(e.path());
    Background events(std::string("exec '") + QUORVANE_BIN_DIR + "/sync_flasher' " + c.clicks +
                      " --delay 2 --period 2.31 --count " + std::to_string(kFlashes) + " >/dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::string> args = {"--seconds", "62", "--format", "mp4",
                                     "--fps",     "30", "--region", "0,0,320,240"};
    if (c.system_sound) {
      audio_index_ = "0";
      args.push_back("--system-sound");
    } else {
      const auto index = SourceIndex("clickcard");
      ASSERT_TRUE(index.has_value());
      audio_index_ = std::to_string(*index + 1);
    }
    const fs::path file = Finish(Start(args));
    ASSERT_FALSE(file.empty()) << Log();
    const Recording r = Probe(file);
    EXPECT_NEAR(r.audio_seconds, r.video_seconds, 0.1);
    ExpectEachClickOnItsFlash(file, 30, kFlashes - 1);
  }
}

}  // namespace
