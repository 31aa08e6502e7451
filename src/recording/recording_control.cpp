/*
 * Runs a recording from the start and stop buttons and the encoder's events. The start button
 * pauses or resumes while the encoder works; otherwise a click goes through the save folder, the
 * watermark check, the capture area and the countdown before the host starts recording, and a
 * failed step ends the click. The steps pass the capture area and the closing signal through the
 * shared state, while the pause flag carries the pause to the capture threads. When the encoder
 * ends, its termination info is turned into a message for the user.
 */
#include "recording/recording_control.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/utf8_path.h"
#include "recording/choices.h"
#include "recording/pub_utils.h"
#include "recording/read_failure.h"
#include "recording/write_failure.h"

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

namespace quorvane::recording {
namespace {

// The cast to unsigned char matters for UTF-8 text: std::isspace is undefined for negative values
// other than EOF. Text made only of white space gives "".
std::string TrimWhiteSpace(const std::string& text) {
  auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

// The error_code overloads keep file system errors from throwing. Only the last check decides, so
// a failed creation and an ordinary file of that name both give false.
bool PrepareSaveFolder(const std::string& folderText) {
  const std::string folder = TrimWhiteSpace(folderText);
  if (folder.empty()) return false;
  std::error_code ec;
  const std::filesystem::path path = platform::Utf8Path(folder);
  if (!std::filesystem::exists(path, ec)) {
    std::filesystem::create_directories(path, ec);
  }
  return std::filesystem::is_directory(path, ec);
}

// Trims the folder text as PrepareSaveFolder does, so the folder checked is the folder used. Text
// that is empty after trimming would put the file in the root directory, so it has to be rejected
// beforehand. The stamp is local time in whole seconds, so two calls within one second give the
// same name.
std::string OutputFilePath(const std::string& folderText, std::time_t startTime,
                           const std::string& extension) {
  std::string folder = TrimWhiteSpace(folderText);
  // Only the separators at the end go: a leading "/" makes the path absolute
  // here, so it stays.
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  std::tm local{};
  localtime_r(&startTime, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  return folder + "/" + stamp + "." + extension;
}

// A dot counts as the start of the extension only after the last slash: "/v/clip.mp4" with 2 gives
// "/v/clip-2.mp4", but "/v.1/clip" gives "/v.1/clip-2".
std::string NumberedFilePath(const std::string& path, int number) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  const std::size_t at =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path.size() : dot;
  return path.substr(0, at) + "-" + std::to_string(number) + path.substr(at);
}

// Fractions of a second are dropped: 3725999999 gives 3725 seconds, so 1 hour, 125 / 60 = 2
// minutes and 5 seconds, "01:02:05". Hours are not wrapped into days and may grow past two digits.
std::string ElapsedTimeText(int64_t microseconds) {
  const int64_t seconds = microseconds / 1000000;
  const int64_t hours = seconds / 3600;
  const int64_t minutes = (seconds - 3600 * hours) / 60;
  const int64_t rest = seconds - 3600 * hours - 60 * minutes;
  return PadTwoDigits(hours) + ":" + PadTwoDigits(minutes) + ":" + PadTwoDigits(rest);
}

// Missing means that no regular file is there, so a folder of that name counts too. A file that
// cannot be opened, read or hashed is reported as Damaged.
WatermarkStatus CheckDefaultWatermark(const std::string& path, const std::string& expectedMd5) {
  std::error_code ec;
  const std::filesystem::path file_path = platform::Utf8Path(path);
  if (!std::filesystem::is_regular_file(file_path, ec)) return WatermarkStatus::Missing;
  // std::ifstream opens a path by its wide name on Windows.
  std::ifstream file(file_path, std::ios::binary);
  if (!file) return WatermarkStatus::Damaged;
  const std::unique_ptr<AVMD5, decltype(&av_free)> md5(av_md5_alloc(), &av_free);
  if (md5 == nullptr) return WatermarkStatus::Damaged;
  av_md5_init(md5.get());
  std::vector<char> buffer(64 * 1024);
  // The last read usually comes up short and ends the loop, but its bytes still count: gcount()
  // gives their number, and the update runs before the stream is tested again.
  while (file) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    av_md5_update(md5.get(), reinterpret_cast<const uint8_t*>(buffer.data()),
                  static_cast<size_t>(file.gcount()));
  }
  // Reaching the end sets eofbit and failbit, which is normal here; only badbit tells of a real
  // read error.
  if (file.bad()) return WatermarkStatus::Damaged;
  uint8_t digest[16];
  av_md5_final(md5.get(), digest);

  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string actual;
  for (uint8_t byte : digest) {
    actual += kHex[byte >> 4];
    actual += kHex[byte & 0x0F];
  }
  // The digest is spelled in capitals, so the expected text is raised to capitals and may come in
  // either case.
  std::string expected = expectedMd5;
  for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return actual == expected ? WatermarkStatus::Ok : WatermarkStatus::Damaged;
}

RecordingControl::RecordingControl(SharedState& state, EncoderControl& encoder, RecordingHost& host,
                                   std::string defaultWatermarkPath, std::string expectedMd5)
    : state_(state),
      encoder_(encoder),
      host_(host),
      defaultWatermarkPath_(std::move(defaultWatermarkPath)),
      expectedMd5_(std::move(expectedMd5)) {}

void RecordingControl::SetPauseFlag(int32_t value) {
  // The capture threads only poll the flag: no ordering with other data.
  pauseFlag_.store(value, std::memory_order_relaxed);
}

// Disabling the button first makes further clicks return at once while messages, region selection
// or the countdown are running. An exit that should allow another try must enable it again and
// call Changed().
void RecordingControl::StartClicked() {
  if (!buttons_.Start.Enabled) return;
  buttons_.Start.Enabled = false;
  Changed();

  if (encoder_.Working()) {
    if (encoder_.Paused()) {
      encoder_.Resume();
      SetPauseFlag(0);
      buttons_.Start.Caption = kPauseCaption;
      buttons_.Start.ImageIndex = kIconPause;
    } else {
      // The capture threads see only the flag, so the encoder and the flag have to change
      // together, here and on resuming.
      encoder_.Pause();
      SetPauseFlag(1);
      buttons_.Start.Caption = kResumeCaption;
      buttons_.Start.ImageIndex = kIconPlay;
    }
    buttons_.Start.Enabled = true;
    Changed();
    return;
  }

  if (!PrepareSaveFolder(host_.SaveFolderText())) {
    host_.ShowMessage(kBadSaveFolderMessage);
    buttons_.Start.Enabled = true;
    Changed();
    return;
  }

  // Both checks leave the start button disabled for the rest of the run.
  switch (CheckDefaultWatermark(defaultWatermarkPath_, expectedMd5_)) {
    case WatermarkStatus::Missing:
      host_.ShowMessage(kWatermarkMissingMessage);
      return;
    case WatermarkStatus::Damaged:
      host_.ShowMessage(kWatermarkDamagedMessage);
      return;
    case WatermarkStatus::Ok:
      break;
  }

  encoder_.ClearTasks();
  // Cleared so that an area settled for an earlier recording is not taken for this one;
  // SettleCaptureArea returns this field and does not reset it.
  state_.CaptureReady = false;
  if (!SettleCaptureArea()) {
    buttons_.Start.Enabled = true;
    Changed();
    return;
  }

  state_.CountdownLeft = kCountdownSeconds;
  host_.RunCountdown();
  // Read only after RunCountdown returns, because the application may begin to close while the
  // countdown runs.
  if (state_.AppClosing) {
    buttons_.Start.Enabled = true;
    Changed();
    return;
  }

  // The time is taken after the countdown, so the file name tells when recording starts and not
  // when the button was clicked.
  const std::string path = OutputFilePath(host_.SaveFolderText(), Now(), state_.OutputExt);
  const CaptureRectangle& r = state_.CaptureRect;
  // Both resets come before the start: a failure of the new recording must be reportable, and a
  // recording stopped while paused leaves the flag at 1, which would start this one paused.
  failureReported_ = false;
  SetPauseFlag(0);
  // The rectangle holds edges while the host takes a size: left 100 and right 740 give a width of
  // 640. On failure the caption stays as it was and the button is enabled again for another try.
  if (host_.StartRecording(path, r.left, r.top, r.right - r.left, r.bottom - r.top)) {
    buttons_.Start.Caption = kPauseCaption;
    buttons_.Start.ImageIndex = kIconPause;
    buttons_.Stop.Enabled = true;
  }
  buttons_.Start.Enabled = true;
  Changed();
}

// Returns whether there is something to capture. The caller must have cleared CaptureReady, since
// an unknown mode, or camera mode with no camera chosen, leaves it untouched.
bool RecordingControl::SettleCaptureArea() {
  state_.CapturePortalWindow = false;
  switch (state_.CaptureMode) {
    case kCaptureFullScreen: {
      int32_t left = 0;
      int32_t top = 0;
      int32_t width = 0;
      int32_t height = 0;
      host_.PrimaryScreenRect(left, top, width, height);
      state_.CaptureRect = CaptureRectangle{left, top, left + width, top + height};
      state_.CaptureReady = true;
      break;
    }
    case kCaptureRegion:
      // Nothing here sets the rectangle or CaptureReady in this mode, so SelectRegion has to have
      // set both in the shared state by the time it returns.
      host_.SelectRegion();
      break;
    case kCaptureCamera:
      if (state_.VideoDeviceIndex != -1) {
        // A camera has no screen area; the empty rectangle replaces one left by a screen mode.
        state_.CaptureRect = CaptureRectangle{};
        state_.CaptureReady = true;
      }
      break;
    default:
      break;
  }
  return state_.CaptureReady;
}

void RecordingControl::StopClicked() {
  if (!buttons_.Stop.Enabled) return;
  if (encoder_.Working()) {
    encoder_.Stop(true);
    encoder_.ClearTasks();
  }
  // The encoder is asked again instead of being assumed stopped: if it still works, the stop
  // button stays enabled and the start button keeps its pause or resume caption.
  buttons_.Stop.Enabled = encoder_.Working();
  if (!encoder_.Working()) {
    buttons_.Start.Caption = kStartCaption;
    buttons_.Start.ImageIndex = kIconPlay;
  }
  Changed();
  host_.ClosePreview();
}

void RecordingControl::EncoderStarted() {
  buttons_.Preview.Enabled = true;
  Changed();
}

// Returns the text to show for a recording that ended with an error, and nothing for an ordinary
// end or a repeated report. StartClicked clears failureReported_, so the next recording can report
// again.
std::optional<std::string> RecordingControl::EncoderTerminated(const transcoder::TTerminateInfo& info) {
  buttons_.Preview.Enabled = false;
  Changed();
  // The transcoder reports the end twice (the task, then all tasks); the
  // reason is told once.
  if (info.Exception && !failureReported_) {
    failureReported_ = true;
    return kRecordingEndedMessage + EndCauseText(info);
  }
  return std::nullopt;
}

// The order sets the priority: when both a write and a read error are present, the write error is
// told. Error codes come before the free text because they lead to messages in the user's words.
UserText EndCause(const transcoder::TTerminateInfo& info) {
  if (info.WriteError < 0) return WriteFailure(info.WriteError);
  if (info.ReadError < 0) return ReadFailure(info.ReadError);
  if (info.ExceptionMsg.empty()) return {kUnknownErrorMessage, {}};
  // The encoder's message goes in as the detail, not as the template, so its own text is not taken
  // for a message pattern.
  return {"%1", info.ExceptionMsg};
}

std::string EndCauseText(const transcoder::TTerminateInfo& info) { return Spelled(EndCause(info)); }

}  // namespace quorvane::recording
