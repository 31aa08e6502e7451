// Whole recordings with sound through the command line, checked with the
// ffmpeg and ffprobe tools: the container's audio codec, the sound's length
// against the picture's, its pitch, and a pause in the middle.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "sound_test_util.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quorvane::sound_test::Run;
using quorvane::sound_test::SourceIndex;

struct Recording {
  fs::path file;
  std::string audio_codec;
  double video_seconds = 0;
  double audio_seconds = 0;
  std::vector<double> samples;  // the sound, mono, 44100 Hz
};

// Probes the recording: the audio codec, the video's length (frames over the
// frame rate) and the decoded sound.
Recording Probe(const fs::path& file) {
  Recording r;
  r.file = file;
  const std::string f = "'" + file.string() + "'";
  std::istringstream(Run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name "
                         "-of default=nw=1:nk=1 " + f)) >> r.audio_codec;
  int frames = 0;
  std::string rate;
  std::istringstream(Run("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                         "stream=nb_read_frames -of default=nw=1:nk=1 " + f)) >> frames;
  std::istringstream(Run("ffprobe -v error -select_streams v:0 -show_entries "
                         "stream=r_frame_rate -of default=nw=1:nk=1 " + f)) >> rate;
  int num = 0, den = 1;
  std::sscanf(rate.c_str(), "%d/%d", &num, &den);
  if (num > 0) r.video_seconds = frames * static_cast<double>(den) / num;
  const fs::path raw = file.string() + ".raw";
  Run("ffmpeg -v error -y -i " + f + " -map 0:a:0 -ac 1 -ar 44100 -f s16le '" + raw.string() +
      "'");
  std::ifstream in(raw, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  r.samples = quorvane::sound_test::FirstChannel(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                 bytes.size(), 16, 1);
  r.audio_seconds = r.samples.size() / 44100.0;
  return r;
}

// The 10 ms stretches inside the sound that are far quieter than the tone:
// gaps. The start (encoders fade in) and the silence after the last of the
// tone (sound the source had not yet handed over when the recording stopped,
// filled in so that the sound lasts as long as the picture) do not count.
int QuietStretches(const std::vector<double>& s) {
  const size_t win = 441;
  std::vector<double> rms;
  for (size_t at = 0; at + win <= s.size(); at += win) {
    double sum = 0;
    for (size_t i = at; i < at + win; ++i) sum += s[i] * s[i];
    rms.push_back(std::sqrt(sum / win));
  }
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

class RecordingSound : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto sine = SourceIndex("sine");
    ASSERT_TRUE(sine.has_value());
    audio_index_ = std::to_string(*sine + 1);  // entry 0 of the list is "no sound"
    dir_ = fs::temp_directory_path() /
           ("quorvane-sound-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Starts `quorvane record` with these options; its output goes to a file.
  pid_t Start(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {std::string(QUORVANE_BIN_DIR) + "/quorvane", "record",
                                     "--audio", audio_index_, "--output", dir_.string(),
                                     "--watermark", "none"};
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
