#pragma once
// The start, pause/resume and stop operations of the main window, without the
// window: the save-folder check, the default-watermark check, the capture area
// by mode, the countdown, the output file name and the states of the three
// recording buttons. The window supplies what needs a screen or a dialog
// through RecordingHost, and the transcoder through EncoderControl; everything
// runs on the GUI thread.

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "recording/pause_flag.h"
#include "recording/shared_state.h"
#include "recording/user_text.h"
#include "transcoder/ff_encoder.h"

namespace quorvane::recording {

// Texts the start operation shows.
inline constexpr char kBadSaveFolderMessage[] =
    QUORVANE_TRANSLATE_NOOP("Recording", "设置的保存目录不正确喔！");
inline constexpr char kWatermarkMissingMessage[] =
    QUORVANE_TRANSLATE_NOOP("Recording", "缺少关键组件 SoundTrack.dll");
inline constexpr char kWatermarkDamagedMessage[] =
    QUORVANE_TRANSLATE_NOOP("Recording", "关键组件 SoundTrack.dll 被损坏");
// Shown when the transcoder ends a recording by itself, followed by its reason.
inline constexpr char kRecordingEndedMessage[] = QUORVANE_TRANSLATE_NOOP("Recording", "录制已意外结束：");
// The reason when the transcoder gave none.
inline constexpr char kUnknownErrorMessage[] = QUORVANE_TRANSLATE_NOOP("Recording", "未知错误");
// Shown next to the elapsed time when the sound source went away and the
// recording goes on with silence, followed by the cause.
inline constexpr char kSoundLostNotice[] = QUORVANE_TRANSLATE_NOOP("Recording", "声音中断：");

inline constexpr char kStartCaption[] = QUORVANE_TRANSLATE_NOOP("Recording", "录制");
inline constexpr char kPauseCaption[] = QUORVANE_TRANSLATE_NOOP("Recording", "暂停");
inline constexpr char kResumeCaption[] = QUORVANE_TRANSLATE_NOOP("Recording", "继续");
inline constexpr char kStopCaption[] = QUORVANE_TRANSLATE_NOOP("Recording", "结束");
inline constexpr char kPreviewCaption[] = QUORVANE_TRANSLATE_NOOP("Recording", "预览");

// Icon indexes of the main window's character image list.
inline constexpr int kIconPlay = 0;
inline constexpr int kIconPause = 1;
inline constexpr int kIconStop = 2;
inline constexpr int kIconList = 3;
inline constexpr int kIconPlayCircle = 4;
inline constexpr int kIconPicture = 5;

inline constexpr int kCountdownSeconds = 5;

struct ButtonState {
  bool Enabled = true;
  std::string Caption;
  int ImageIndex = 0;
};

// The three recording buttons of the main window, in their idle state.
struct ControlButtons {
  ButtonState Start{true, kStartCaption, kIconPlay};
  ButtonState Stop{false, kStopCaption, kIconStop};
  ButtonState Preview{false, kPreviewCaption, kIconPlayCircle};
};

// The transcoder calls the start and stop operations make.
class EncoderControl {
 public:
  virtual ~EncoderControl() = default;
  virtual bool Working() const = 0;
  virtual bool Paused() const = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual void Stop(bool waitForStop) = 0;
  virtual void ClearTasks() = 0;
};

// EncoderControl over the real transcoder.
class FFEncoderControl : public EncoderControl {
 public:
  explicit FFEncoderControl(transcoder::TFFEncoder& encoder) : encoder_(encoder) {}
  bool Working() const override { return encoder_.Working(); }
  bool Paused() const override { return encoder_.Paused(); }
  void Pause() override { encoder_.Pause(); }
  void Resume() override { encoder_.Resume(); }
  void Stop(bool waitForStop) override { encoder_.Stop(waitForStop); }
  void ClearTasks() override { encoder_.ClearTasks(); }

 private:
  transcoder::TFFEncoder& encoder_;
};

// What the operations need from the windows.
class RecordingHost {
 public:
  virtual ~RecordingHost() = default;
  // The save-folder box's text, as typed.
  virtual std::string SaveFolderText() = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  // The primary screen in pixels: its top-left in the coordinates captures
  // use (0,0 unless the primary monitor sits elsewhere on the desktop), its
  // width and height.
  virtual void PrimaryScreenRect(int32_t& left, int32_t& top, int32_t& width, int32_t& height) = 0;
  // Runs the region overlay; it sets CaptureReady and CaptureRect.
  virtual void SelectRegion() = 0;
  // Shows the countdown (CountdownLeft is set), minimises the application and
  // returns once the countdown window has hidden itself or was closed because
  // AppClosing was set. Window events keep being handled meanwhile.
  virtual void RunCountdown() = 0;
  // Builds the option strings and starts the transcoder; false after a
  // failure that has been shown already. `fileName` is the recording's name
  // by its start time; when a file of that name exists, the recording goes
  // to the next free NumberedFilePath, and whatever tells the user where the
  // recording is names that file.
  virtual bool StartRecording(const std::string& fileName, int32_t left, int32_t top, int32_t width,
                              int32_t height) = 0;
  virtual void ClosePreview() = 0;
  // The buttons changed; the window shows the new states.
  virtual void ButtonsChanged(const ControlButtons& buttons) = 0;
};

// Trims white space from both ends of `folderText`, creates the folder with
// its missing parents when it does not exist, and tells whether a folder is
// there afterwards. An empty text is never a folder.
bool PrepareSaveFolder(const std::string& folderText);

// The output file for a recording started at `startTime` (local time):
// the folder text without surrounding white space and trailing separators,
// "/", the time as yyyymmddhhMMSS, ".", the extension. A folder text made only
// of separators stands for the root folder.
std::string OutputFilePath(const std::string& folderText, std::time_t startTime,
                           const std::string& extension);

// The name to try when `path` is taken: "-" and `number` before the
// extension ("/v/20240305140709.mp4", 2: "/v/20240305140709-2.mp4").
std::string NumberedFilePath(const std::string& path, int number);

// "HH:MM:SS" for a recorded duration in microseconds; hours of 100 and more
// take more digits.
std::string ElapsedTimeText(int64_t microseconds);

// Why a recording ended by itself, in the user's words: a failed write or
// read named by its cause, else the transcoder's reason. The window shows it
// after kRecordingEndedMessage.
UserText EndCause(const transcoder::TTerminateInfo& info);
std::string EndCauseText(const transcoder::TTerminateInfo& info);

enum class WatermarkStatus { Ok, Missing, Damaged };

// The default watermark's presence and digest check: the file's MD5 in upper
// case against `expectedMd5` (any case).
WatermarkStatus CheckDefaultWatermark(const std::string& path, const std::string& expectedMd5);

class RecordingControl {
 public:
  RecordingControl(SharedState& state, EncoderControl& encoder, RecordingHost& host,
                   std::string defaultWatermarkPath, std::string expectedMd5);

  const ControlButtons& Buttons() const { return buttons_; }

  // The pause flag the capture source reads (its address goes into the
  // option string). Only this class writes it: cleared before each start,
  // set and cleared by the pause toggle.
  const PauseFlag& Flag() const { return pauseFlag_; }
  int32_t PauseFlagValue() const { return pauseFlag_.load(std::memory_order_relaxed); }

  // The start button (or the start/pause hotkey): starts a recording when
  // idle, pauses or resumes a running one. Does nothing while disabled.
  void StartClicked();
  // The stop button (or the stop hotkey). Does nothing while disabled.
  void StopClicked();

  // Transcoder events.
  void EncoderStarted();
  // Returns the text to show when the recording ended with an error (once
  // per recording), nothing otherwise.
  std::optional<std::string> EncoderTerminated(const transcoder::TTerminateInfo& info);

  // The clock that names output files; replaceable for tests.
  std::function<std::time_t()> Now = [] { return std::time(nullptr); };

 private:
  void SetPauseFlag(int32_t value);
  void Changed() { host_.ButtonsChanged(buttons_); }
  bool SettleCaptureArea();

  SharedState& state_;
  EncoderControl& encoder_;
  RecordingHost& host_;
  PauseFlag pauseFlag_{0};
  std::string defaultWatermarkPath_;
  std::string expectedMd5_;
  ControlButtons buttons_;
  bool failureReported_ = false;
};

}  // namespace quorvane::recording
