#pragma once
// Helpers shared by the sound tests: finding a capture source by name,
// measuring the dominant frequency of recorded samples, and finding the
// white frames and the clicks of a recording.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/sound_sources.h"

extern char** environ;

namespace quorvane::sound_test {

// Runs a shell command (the ffmpeg tools, as black boxes) and returns what it
// printed on standard output.
inline std::string Run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// A program started through the shell ("exec PROGRAM ...", so that it keeps
// the shell's process) running in the background, ended (SIGTERM) when the
// object goes. It stays in the test's session, which the test desktop ends
// should the test itself be killed.
class Background {
 public:
  explicit Background(const std::string& cmd) {
    const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
      pid_ = -1;
  }
  ~Background() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// A sound server of the test's own, loading `modules` (e.g.
// "module-sine-source source_name=lonely"), that the test can kill and start
// again on the same address: the process-wide server address (inherited by
// the programs the test starts) points at it while the object lives.
class PrivateServer {
 public:
  explicit PrivateServer(std::vector<std::string> modules) : modules_(std::move(modules)) {
    char tmpl[] = "/tmp/quorvane-pulse.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir_ = tmpl;
    if (const char* old = std::getenv("PULSE_SERVER")) saved_ = old;
    setenv("PULSE_SERVER", ("unix:" + dir_ + "/sock").c_str(), 1);
    Start();
  }
  ~PrivateServer() {
    Kill();
    if (saved_.empty()) {
      unsetenv("PULSE_SERVER");
    } else {
      setenv("PULSE_SERVER", saved_.c_str(), 1);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  // Starts the server (again); true once it listens.
  bool Start() {
    if (dir_.empty() || running()) return running();
    const std::string& d = dir_;
    std::string loads;
    for (const std::string& m : modules_) loads += " --load='" + m + "'";
    std::filesystem::remove(d + "/sock");
    const std::string cmd = "mkdir -p " + d + "/rt " + d + "/st && chmod 700 " + d + "/rt && (HOME=" + d +
                            " PULSE_RUNTIME_PATH=" + d + "/rt PULSE_STATE_PATH=" + d +
                            "/st pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n "
                            "--use-pid-file=no --disallow-module-loading=no" +
                            loads +
                            // The socket last: once it is there, so is everything else.
                            " --load='module-native-protocol-unix socket=" + d +
                            "/sock auth-anonymous=1'"
                            " >>" +
                            d + "/log 2>&1 & echo $! > " + d + "/pid)";
    if (std::system(cmd.c_str()) != 0) return false;
    for (int i = 0; i < 200 && !std::filesystem::exists(d + "/sock"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream(d + "/pid") >> pid_;
    return running() && std::filesystem::exists(d + "/sock");
  }
  bool running() const { return pid_ > 0; }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    for (int i = 0; i < 200 && kill(pid_, 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    pid_ = -1;
  }

 private:
  std::vector<std::string> modules_;
  std::string dir_;
  std::string saved_;
  pid_t pid_ = -1;
};

// Device number of the named capture source, as the wave-in layer counts.
inline std::optional<uint32_t> SourceIndex(const std::string& name) {
  const auto sources = platform::ListSoundSources();
  if (!sources) return std::nullopt;
  for (size_t i = 0; i < sources->size(); ++i)
    if ((*sources)[i].name == name) return static_cast<uint32_t>(i);
  return std::nullopt;
}

// Power of `samples` at `hz` (Goertzel), over a Hann window.
inline double PowerAt(const std::vector<double>& samples, double rate, double hz) {
  const double w = 2.0 * std::numbers::pi * hz / rate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  const size_t n = samples.size();
  for (size_t i = 0; i < n; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
    const double s0 = samples[i] * hann + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// The strongest frequency between 20 Hz and 8 kHz, to about 0.1 Hz.
inline double DominantFrequency(const std::vector<double>& samples, double rate) {
  double best = 0, best_power = -1;
  for (double hz = 20; hz <= 8000; hz += 2) {
    const double p = PowerAt(samples, rate, hz);
    if (p > best_power) best_power = p, best = hz;
  }
  const double coarse = best;
  for (double hz = coarse - 2; hz <= coarse + 2; hz += 0.1) {
    const double p = PowerAt(samples, rate, hz);
    if (p > best_power) best_power = p, best = hz;
  }
  return best;
}

// First channel of interleaved PCM as doubles in [-1, 1].
inline std::vector<double> FirstChannel(const uint8_t* data, size_t bytes, int bits, int channels) {
  std::vector<double> out;
  const size_t frame = static_cast<size_t>(bits / 8 * channels);
  for (size_t at = 0; at + frame <= bytes; at += frame) {
    if (bits == 8) {
      out.push_back((data[at] - 128) / 128.0);
    } else {
      const auto v = static_cast<int16_t>(data[at] | (data[at + 1] << 8));
      out.push_back(v / 32768.0);
    }
  }
  return out;
}

inline constexpr int kClickRate = 44100;

// Presentation times of the frames that turn white. ffprobe gives each
// decoded frame's time; ffmpeg decodes the same frames in the same order when
// told to pass them through as they are (by default it repeats or drops
// frames to fill gaps in the time stamps, which would pair them wrongly).
inline std::vector<double> WhiteOnsets(const std::filesystem::path& file) {
  std::istringstream times(
      Run("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time "
          "-of csv=p=0 '" +
          file.string() + "'"));
  std::vector<double> pts;
  for (std::string line; std::getline(times, line);)
    if (!line.empty() && line.find("N/A") == std::string::npos) pts.push_back(std::atof(line.c_str()));
  const std::string raw = Run("ffmpeg -nostdin -v error -i '" + file.string() +
                              "' -map 0:v:0 -fps_mode passthrough -vf scale=16:9,format=gray -f rawvideo -");
  constexpr size_t kSize = 16 * 9;
  EXPECT_EQ(raw.size() / kSize, pts.size()) << "decoded frames do not pair with their time stamps";
  std::vector<double> onsets;
  double before = 0;
  for (size_t i = 0; i * kSize + kSize <= raw.size() && i < pts.size(); ++i) {
    double sum = 0;
    for (size_t k = 0; k < kSize; ++k) sum += static_cast<unsigned char>(raw[i * kSize + k]);
    const double mean = sum / kSize;
    if (i > 0 && mean > 128 && before <= 128) onsets.push_back(pts[i]);
    before = mean;
  }
  return onsets;
}

// Times of the clicks, as a player places the sound: each decoded piece at
// its own time stamp from zero on (the file's times kept, silence where
// nothing is stamped), so decoders that hold back their first packets and
// streams that start late are placed where they play.
inline std::vector<double> ClickOnsets(const std::filesystem::path& file) {
  const std::string raw = Run("ffmpeg -nostdin -v error -copyts -i '" + file.string() +
                              "' -map 0:a:0 -af aresample=async=1:first_pts=0 -ac 1 -ar 44100 -f s16le -");
  std::vector<double> onsets;
  size_t quietSince = 0;
  for (size_t i = 0; 2 * i + 1 < raw.size(); ++i) {
    const auto v = static_cast<int16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                        (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
    if (std::abs(v) > 6000) {
      if (onsets.empty() || i - quietSince > kClickRate / 2)
        onsets.push_back(static_cast<double>(i) / kClickRate);
      quietSince = i;
    }
  }
  return onsets;
}

}  // namespace quorvane::sound_test
