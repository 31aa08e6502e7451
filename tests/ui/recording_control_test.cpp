// The start, pause and stop operations against a fake transcoder and a fake
// window: the button states, the pause flag, the checks before a start and
// what the countdown can interrupt.
#include "recording/recording_control.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "capture/screen_gone.h"
#include "recording/read_failure.h"
#include "recording/write_failure.h"

namespace quorvane::recording {
namespace {

namespace fs = std::filesystem;

// Stop() only notes the call; working falls back to false in ClearTasks(). A control that stopped
// without clearing the tasks would therefore still look busy to these tests.
class FakeEncoder : public EncoderControl {
 public:
  bool working = false;
  bool paused = false;
  std::vector<std::string> calls;

  bool Working() const override { return working; }
  bool Paused() const override { return paused; }
  void Pause() override {
    paused = true;
    calls.push_back("Pause");
  }
  void Resume() override {
    paused = false;
    calls.push_back("Resume");
  }
  void Stop(bool wait) override { calls.push_back(wait ? "Stop(true)" : "Stop(false)"); }
  void ClearTasks() override {
    working = false;
    paused = false;
    calls.push_back("ClearTasks");
  }
};

// Each call returns at once, and the two hooks let a test act in the middle of a start, at the
// moment the region is chosen or the countdown runs.
class FakeHost : public RecordingHost {
 public:
  // Borrowed from the fixture. Both pointers must be set before a start, as RunCountdown() and
  // StartRecording() use them unchecked.
  FakeEncoder* encoder = nullptr;
  SharedState* state = nullptr;
  std::string folder;
  std::vector<std::string> messages;
  int countdowns = 0;
  int regionSelections = 0;
  int previewCloses = 0;
  bool startResult = true;
  std::vector<std::string> startedFiles;
  // Starts at -1 so that a left edge of 0 can be told from a rectangle that was never passed.
  int32_t lastLeft = -1, lastTop = -1, lastWidth = -1, lastHeight = -1;
  std::function<void()> duringCountdown;
  std::function<void()> duringRegion;

  std::string SaveFolderText() override { return folder; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void PrimaryScreenRect(int32_t& l, int32_t& t, int32_t& w, int32_t& h) override {
    l = t = 0;
    w = 1920;
    h = 1080;
  }
  void SelectRegion() override {
    ++regionSelections;
    // Calling an empty std::function throws, so the hooks are tested first; most tests leave them
    // unset.
    if (duringRegion) duringRegion();
  }
  void RunCountdown() override {
    ++countdowns;
    // The control must have set the counter to 5 before it hands over to the host.
    EXPECT_EQ(state->CountdownLeft, 5);
    if (duringCountdown) duringCountdown();
  }
  bool StartRecording(const std::string& file, int32_t l, int32_t t, int32_t w, int32_t h) override {
    // Noted before the result is decided, so a refused start still counts as an attempt.
    startedFiles.push_back(file);
    lastLeft = l;
    lastTop = t;
    lastWidth = w;
    lastHeight = h;
    // From here on the control sees a working transcoder, which turns the next click on the start
    // button into a pause.
    if (startResult) encoder->working = true;
    return startResult;
  }
  void ClosePreview() override { ++previewCloses; }
  void ButtonsChanged(const ControlButtons&) override {}
};

// A folder of its own with a default watermark whose digest is known.
class RecordingControlTest : public ::testing::Test {
 public:
  // Also called by hand between cases, so it must rebuild everything. The members are assigned in
  // place, and the fresh host has null pointers, so these are set again afterwards.
  void SetUp() override {
    state = SharedState{};
    encoder = FakeEncoder{};
    host = FakeHost{};
    // The process id and the test name keep runs that happen side by side out of each other's
    // folder.
    root = fs::temp_directory_path() / ("quorvane-control-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "Libs");
    watermark = (root / "Libs" / "SoundTrack.dll").string();
    // The temporary stream closes at the end of the statement, so the bytes are on disk before a
    // check reads them.
    std::ofstream(watermark, std::ios::binary) << "abc";  // MD5 900150983CD24FB0D6963F7D28E17F72
    host.encoder = &encoder;
    host.state = &state;
    // Left uncreated on purpose of the first test, which expects the start to make it.
    host.folder = (root / "out").string();
    // The digest belongs to the three bytes written above; changing one without the other makes a
    // start fail at the watermark check.
    control = std::make_unique<RecordingControl>(state, encoder, host, watermark,
                                                 "900150983cd24fb0d6963f7d28e17f72");
    control->Now = [] { return std::time_t{1709647629}; };
  }
  void TearDown() override { fs::remove_all(root); }

  // These members are public because the case tables reach them through a reference to this class,
  // which the derived test classes could not do with protected ones.
  fs::path root;
  std::string watermark;
  SharedState state;
  FakeEncoder encoder;
  FakeHost host;
  // Declared after the objects it is given, so it is destroyed before them.
  std::unique_ptr<RecordingControl> control;
  int32_t pauseFlag() const { return control->PauseFlagValue(); }
};

void ExpectButton(const ButtonState& b, bool enabled, const std::string& caption, int image) {
  EXPECT_EQ(b.Enabled, enabled) << caption;
  EXPECT_EQ(b.Caption, caption);
  EXPECT_EQ(b.ImageIndex, image) << caption;
}

TEST_F(RecordingControlTest, StartPauseResumeStopWalkTheButtonStates) {
  // A reference, not a copy: the later expectations rely on it following each change. It would
  // dangle after another SetUp(), which replaces the control, so the tests that rebuild the
  // fixture call Buttons() anew.
  const ControlButtons& b = control->Buttons();
  ExpectButton(b.Start, true, "录制", kIconPlay);
  ExpectButton(b.Stop, false, "结束", kIconStop);
  ExpectButton(b.Preview, false, "预览", kIconPlayCircle);

  control->StartClicked();
  EXPECT_TRUE(fs::is_directory(root / "out")) << "the save folder is created";
  ASSERT_EQ(host.startedFiles.size(), 1u);
  EXPECT_EQ(host.countdowns, 1);
  EXPECT_EQ(fs::path(host.startedFiles[0]).parent_path(), root / "out");
  EXPECT_EQ(fs::path(host.startedFiles[0]).extension(), ".mp4");
  EXPECT_EQ(host.lastLeft, 0);
  EXPECT_EQ(host.lastWidth, 1920);
  EXPECT_EQ(host.lastHeight, 1080);
  ExpectButton(b.Start, true, "暂停", kIconPause);
  EXPECT_TRUE(b.Stop.Enabled);
  EXPECT_FALSE(b.Preview.Enabled) << "the preview follows the transcoder's start event";
  control->EncoderStarted();
  EXPECT_TRUE(b.Preview.Enabled);

  // The same button starts, pauses and resumes, depending on whether the transcoder is working and
  // paused.
  control->StartClicked();
  ExpectButton(b.Start, true, "继续", kIconPlay);
  EXPECT_EQ(pauseFlag(), 1);
  control->StartClicked();
  ExpectButton(b.Start, true, "暂停", kIconPause);
  EXPECT_EQ(pauseFlag(), 0);
  control->StartClicked();  // paused again, then stopped: the flag stays
  EXPECT_EQ(pauseFlag(), 1);

  control->StopClicked();
  EXPECT_FALSE(encoder.working);
  ExpectButton(b.Start, true, "录制", kIconPlay);
  EXPECT_FALSE(b.Stop.Enabled);
  EXPECT_EQ(host.previewCloses, 1);
  EXPECT_EQ(pauseFlag(), 1) << "only the next start resets the pause flag";
  // Only the last two calls matter here, and their order: first a stop that waits for the end,
  // then the clearing of the tasks.
  const std::vector<std::string> tail(encoder.calls.end() - 2, encoder.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Stop(true)", "ClearTasks"}));
  control->EncoderTerminated({});
  EXPECT_FALSE(b.Preview.Enabled);
}

TEST_F(RecordingControlTest, ChecksBeforeTheStart) {
  struct Case {
    const char* name;
    std::function<void(RecordingControlTest&)> arrange;
    const char* message;  // "" for none
    bool startEnabledAfter;
    // Needed besides startEnabledAfter, because a silent refusal and a start that succeeds both
    // leave the button enabled.
    bool reachesCountdown;
  };
  // The altered watermark goes from "abc" to "abd", so its size is unchanged and only the digest
  // can give it away.
  const Case cases[] = {
      {"folder that cannot be created",
       [](RecordingControlTest& t) {
         // A regular file stands where a parent directory is needed, so creating the folder fails
         // whatever rights the test has.
         std::ofstream(t.root / "file") << "x";
         t.host.folder = (t.root / "file" / "sub").string();
       },
       kBadSaveFolderMessage, true, false},
      {"empty folder text", [](RecordingControlTest& t) { t.host.folder = "   "; }, kBadSaveFolderMessage,
       true, false},
      {"watermark missing", [](RecordingControlTest& t) { fs::remove(t.watermark); },
       kWatermarkMissingMessage, false, false},
      {"watermark altered",
       [](RecordingControlTest& t) { std::ofstream(t.watermark, std::ios::binary) << "abd"; },
       kWatermarkDamagedMessage, false, false},
      {"watermark checked whatever the mode",
       [](RecordingControlTest& t) {
         t.state.WatermarkMode = 1;
         fs::remove(t.watermark);
       },
       kWatermarkMissingMessage, false, false},
      {"camera mode without a camera",
       [](RecordingControlTest& t) {
         t.state.CaptureMode = 2;
         t.state.VideoDeviceIndex = -1;
       },
       "", true, false},
      {"region cancelled",
       [](RecordingControlTest& t) {
         t.state.CaptureMode = 1;
         // Cancelling is reported through this flag and not through a return value, so the control
         // has to read it after SelectRegion() returns.
         t.host.duringRegion = [&t] { t.state.CaptureReady = false; };
       },
       "", true, false},
      {"folder with surrounding blanks and nested parents",
       [](RecordingControlTest& t) { t.host.folder = "  " + (t.root / "a" / "b").string() + "/  "; }, "",
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework sets up once per test, not once per case. Rebuilding here removes the damaged
    // files and disabled buttons of the case before, and arrange must follow since SetUp() resets
    // what it changes.
    TearDown();
    SetUp();
    c.arrange(*this);
    control->StartClicked();
    if (*c.message != '\0') {
      EXPECT_EQ(host.messages, std::vector<std::string>{c.message});
    } else {
      EXPECT_TRUE(host.messages.empty());
    }
    EXPECT_EQ(control->Buttons().Start.Enabled, c.startEnabledAfter);
    EXPECT_EQ(host.countdowns, c.reachesCountdown ? 1 : 0);
    if (!c.startEnabledAfter) {
      // The button stays disabled: neither it nor the hotkey starts anything.
      control->StartClicked();
      EXPECT_EQ(host.messages.size(), 1u);
    }
  }
}

TEST_F(RecordingControlTest, CountdownInterruptions) {
  // Clicks and hotkeys during the countdown find the buttons disabled.
  host.duringCountdown = [this] {
    // These calls arrive while the outer StartClicked() is still running. If they were acted on, a
    // second countdown would nest in the first, or the start would be lost; the counts of 1 below
    // exclude both.
    control->StartClicked();
    control->StopClicked();
    EXPECT_FALSE(control->Buttons().Start.Enabled);
  };
  control->StartClicked();
  EXPECT_EQ(host.countdowns, 1);
  EXPECT_EQ(host.startedFiles.size(), 1u);

  // Closing the program during the countdown: no recording, start enabled.
  TearDown();
  SetUp();
  // The flag changes while the countdown runs, so a check made only before it would miss the
  // closing.
  host.duringCountdown = [this] { state.AppClosing = true; };
  control->StartClicked();
  EXPECT_TRUE(host.startedFiles.empty());
  EXPECT_TRUE(control->Buttons().Start.Enabled);
  EXPECT_EQ(control->Buttons().Start.Caption, "录制");

  // A start the transcoder refuses: captions unchanged, stop still disabled.
  TearDown();
  SetUp();
  host.startResult = false;
  control->StartClicked();
  // The attempt was made and refused, so the unchanged buttons below are not the result of an
  // earlier check.
  EXPECT_EQ(host.startedFiles.size(), 1u);
  ExpectButton(control->Buttons().Start, true, "录制", kIconPlay);
  EXPECT_FALSE(control->Buttons().Stop.Enabled);
}

TEST_F(RecordingControlTest, RecordingThatEndsByItselfIsReportedOnce) {
  control->StartClicked();
  control->EncoderStarted();
  transcoder::TTerminateInfo task;
  task.TaskIndex = 0;
  task.Exception = true;
  task.ExceptionMsg = "No space left on device";
  const auto first = control->EncoderTerminated(task);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, std::string(kRecordingEndedMessage) + "No space left on device");
  // The same error arrives again under index -1; an empty result means that there is nothing more
  // to tell the user.
  task.TaskIndex = -1;
  EXPECT_FALSE(control->EncoderTerminated(task).has_value());
  EXPECT_FALSE(control->Buttons().Preview.Enabled);

  // Ended: the start button still toggles, the stop button leads to idle.
  control->StartClicked();
  // The fake still reports working, as nothing has cleared its tasks, so the click counts as a
  // pause. The stop that follows clears them and brings back the idle caption.
  EXPECT_EQ(control->Buttons().Start.Caption, "继续");
  control->StopClicked();
  ExpectButton(control->Buttons().Start, true, "录制", kIconPlay);

  // A clean end says nothing.
  control->StartClicked();
  transcoder::TTerminateInfo clean;
  clean.TaskIndex = 0;
  clean.Finished = true;
  EXPECT_FALSE(control->EncoderTerminated(clean).has_value());
}

// A recording ended by a failed write, or by a source that could not be read
// any more (the screen gone), names the cause in the user's words; anything
// else keeps the system's text.
TEST_F(RecordingControlTest, FailedWriteOrReadNamesItsCause) {
  struct Case {
    // Kept positive and negated when put into the event: ENOSPC, 28 on Linux, goes in as -28. The
    // two capture constants are negated in the table, so the second negation gives back the
    // constant itself.
    int error;
    std::string text;
    bool read = false;  // a failed read of the input rather than a write
  };
  // EIO appears twice, because a failed write points to the save folder while a failed read
  // concerns the source. EINVAL has no message of its own, so the system's wording is set into a
  // general sentence.
  const Case cases[] = {
      {ENOSPC, kDiskFullMessage},
      {ENOENT, kSaveFolderGoneMessage},
      {EIO, kSaveFolderGoneMessage},
      {EROFS, kSaveFolderReadOnlyMessage},
      {EINVAL, "无法写入文件（Invalid argument）。"},
      {-capture::kDisplayLostError, kDisplayLostMessage, true},
      {-capture::kScreenCastEndedError, kScreenCastEndedMessage, true},
      {EIO, "无法读取录制的画面或声音（Input/output error），已录下的内容已保存。", true},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    control->StartClicked();
    transcoder::TTerminateInfo task;
    task.TaskIndex = 0;
    task.Exception = true;
    // Must not show up in the result: once an error code is given, the text comes from the code
    // and not from this message.
    task.ExceptionMsg = "cannot write to the output file: whatever the system said";
    (c.read ? task.ReadError : task.WriteError) = -c.error;
    const auto text = control->EncoderTerminated(task);
    ASSERT_TRUE(text.has_value()) << c.error;
    EXPECT_EQ(*text, std::string(kRecordingEndedMessage) + c.text);
  }
}

TEST(RecordingTexts, ElapsedTimeAndOutputPath) {
  EXPECT_EQ(ElapsedTimeText(0), "00:00:00");
  EXPECT_EQ(ElapsedTimeText(999999), "00:00:00");
  // The argument is in microseconds: 3725 s are 1 h, 2 min and 5 s. A started second is dropped,
  // so 999999 still gives zero, and hours are not wrapped or cut: 362439 s are 100 h, 40 min and
  // 39 s.
  EXPECT_EQ(ElapsedTimeText(3725000000), "01:02:05");
  EXPECT_EQ(ElapsedTimeText(362439000000), "100:40:39");

  // The name is built from local time, so the zone is fixed to make the expected digits the same
  // on every machine. tzset() makes the C library take up the changed variable.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::time_t t = 1709647629;  // 2024-03-05 14:07:09 UTC
  EXPECT_EQ(OutputFilePath("/data/Videos", t, "mp4"), "/data/Videos/20240305140709.mp4");
  // Surrounding blanks and repeated trailing slashes are dropped before the name is joined on. The
  // root folder below is the edge case, where removing its slash must still leave a path with
  // exactly one.
  EXPECT_EQ(OutputFilePath(" /data/Videos// ", t, "avi"), "/data/Videos/20240305140709.avi");
  EXPECT_EQ(OutputFilePath("/", t, "wmv"), "/20240305140709.wmv");
}

}  // namespace
}  // namespace quorvane::recording
