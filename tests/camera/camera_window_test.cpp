// The main window's camera mode with the emulated camera preloaded into this
// process (ctest sets LD_PRELOAD): the devices found at start-up, a recording
// that holds the camera's pattern at its size frame after frame, an unplugged
// camera that ends the recording with a message and a readable file, and a
// camera that refuses its format, which gives the reason and no file.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "camera/emulated_camera.h"
#include "camera/pattern_track.h"
#include "platform/video_devices.h"
#include "recording/device_lists.h"
#include "recording/read_failure.h"
#include "recording/recording_control.h"
#include "ui/countdown_window.h"
#include "ui/main_window.h"
#include "ui/ui_test_support.h"

namespace quorvane::ui::test {
namespace {

using quorvane::testing::PatternTrack;
using quorvane::testing::ReadPatternTrack;

// The library stays loaded; the programs the tests run (ffprobe, ffmpeg) need
// no camera.
[[maybe_unused]] const bool kPreloadNotInherited = [] {
  unsetenv("LD_PRELOAD");
  return true;
}();

bool CameraLoaded() { return dlsym(RTLD_DEFAULT, quorvane::testing::kEmulatedCameraMarker) != nullptr; }

// One setting of the emulated camera for one test, cleared after it.
class CameraSetting {
 public:
  CameraSetting(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~CameraSetting() { unsetenv(name_); }
  CameraSetting(const CameraSetting&) = delete;
  CameraSetting& operator=(const CameraSetting&) = delete;

 private:
  const char* name_;
};

void ClickButton(TForm1& w, QPushButton* button) { ClickAt(w.client(), CentreIn(w.client(), button)); }

// A window in camera mode on the machine's cameras (as start-up lists them),
// no sound, no watermark, recording into `Folder()`, with a short countdown.
class CameraWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CameraLoaded()) GTEST_SKIP() << "the emulated camera is not loaded (run through ctest)";
  }

  void Open() {
    std::vector<std::string> names;
    for (const platform::VideoDevice& device : platform::ListVideoDevices())
      names.push_back(device.card_name);
    const recording::DeviceLists lists = recording::BuildDeviceLists(names, {});
    box_.state.VideoDevices = lists.VideoDevices;
    box_.state.VideoDeviceIndex = lists.VideoDeviceIndex;
    // The emulated one, also where the machine has cameras of its own.
    const int32_t camera = recording::FindVideoDevice(lists.VideoDevices, "Emulated Camera");
    ASSERT_GE(camera, 0) << "the emulated camera is not among the devices";
    box_.WriteIni("savedir=" + Folder().toStdString() + "\nfrom=2\nvideoChoseId=" + std::to_string(camera) +
                  "\nshuiyingChose=1\nfps=30\n");
    box_.Open();
    box_.windows().Form4()->Timer1->setInterval(50);
  }

  QString Folder() const { return QString::fromStdString(box_.AppDir()) + "videos"; }
  std::string OnlyRecording() {
    const QStringList files = Recordings(Folder());
    EXPECT_EQ(files.size(), 1) << files.join(' ').toStdString();
    return files.isEmpty() ? std::string() : (Folder() + "/" + files.front()).toStdString();
  }

  WindowSandbox box_;
};

TEST_F(CameraWindow, RecordsTheCamerasFramesAtItsSize) {
  CameraSetting size("EMUCAM_SIZE", "1280x720");
  Open();
  if (HasFatalFailure()) return;
  TForm1& w = box_.form1();
  ClickButton(w, w.sBitBtn1);
  QElapsedTimer recording;
  recording.start();
  ASSERT_TRUE(box_.messages.empty()) << box_.messages.front().toStdString();
  ASSERT_TRUE(w.encoder().Working());
  QTest::qWait(3000);
  ClickButton(w, w.sBitBtn2);
  const double seconds = recording.elapsed() / 1000.0;
  EXPECT_FALSE(w.encoder().Working());
  EXPECT_TRUE(box_.messages.empty());

  const std::string file = OnlyRecording();
  const VideoProbe probe = ProbeVideo(QString::fromStdString(file));
  ASSERT_TRUE(probe.ok);
  EXPECT_EQ(probe.width, 1280);
  EXPECT_EQ(probe.height, 720);
  EXPECT_EQ(quorvane::testing::FrameRateOf(file), "30/1");
  const PatternTrack track = ReadPatternTrack(file);
  EXPECT_NEAR(track.frames, 30 * seconds, 0.1 * 30 * seconds);
  EXPECT_EQ(track.unreadable, 0);
  EXPECT_EQ(track.backwards, 0);
  EXPECT_LE(track.Irregular(), std::max(3, track.frames / 10))
      << track.repeats << " repeated, " << track.skipped << " skipped";
  box_.Close();
}

// Unplugged two seconds in, while the application is minimised: the window
// comes back, says why, and returns to idle; the file holds the two seconds.
TEST_F(CameraWindow, UnpluggedCameraEndsTheRecordingWithAMessage) {
  CameraSetting unplug("EMUCAM_UNPLUG_AFTER", "60");
  Open();
  if (HasFatalFailure()) return;
  TForm1& w = box_.form1();
  ClickButton(w, w.sBitBtn1);
  ASSERT_TRUE(w.encoder().Working());
  ASSERT_TRUE(w.isMinimized());
  ASSERT_TRUE(WaitFor([&] { return !box_.messages.empty(); }, 20)) << "the end was not told";
  QTest::qWait(300);  // room for a second message, which must not come
  ASSERT_EQ(box_.messages.size(), 1u);
  EXPECT_EQ(box_.messages.front().toStdString(),
            std::string(recording::kRecordingEndedMessage) + recording::kCameraLostMessage);
  EXPECT_FALSE(w.isMinimized());
  EXPECT_FALSE(w.encoder().Working());
  EXPECT_EQ(w.sBitBtn1->text(), "录制");
  EXPECT_FALSE(w.sBitBtn2->isEnabled());

  const std::string file = OnlyRecording();
  EXPECT_EQ(quorvane::testing::DecodeErrors(file), "");
  const PatternTrack track = ReadPatternTrack(file);
  EXPECT_EQ(track.unreadable, 0);
  EXPECT_GE(track.last, 55u) << "the frames up to the unplugging are in the file";
  EXPECT_LE(track.last, 59u);
  box_.Close();
}

TEST_F(CameraWindow, RefusedFormatGivesTheReasonAndNoFile) {
  CameraSetting formats("EMUCAM_FORMATS", "h264");
  Open();
  if (HasFatalFailure()) return;
  TForm1& w = box_.form1();
  ClickButton(w, w.sBitBtn1);
  EXPECT_FALSE(w.encoder().Working());
  ASSERT_EQ(box_.messages.size(), 1u);
  EXPECT_TRUE(box_.messages.front().contains(QStringLiteral("offers neither YUYV nor MJPEG frames")))
      << box_.messages.front().toStdString();
  EXPECT_EQ(w.sBitBtn1->text(), "录制");
  EXPECT_TRUE(w.sBitBtn1->isEnabled());
  EXPECT_TRUE(Recordings(Folder()).isEmpty());
  box_.Close();
}

}  // namespace
}  // namespace quorvane::ui::test
