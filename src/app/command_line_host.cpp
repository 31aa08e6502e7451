#include "app/command_line_host.h"

#include <cstdio>
#include <string>
#include <utility>

#include "app/pub.h"
#include "app/screen_cast_permission.h"
#include "platform/primary_screen.h"
#include "platform/profile_file.h"
#include "platform/screen_backend.h"
#include "recording/choices.h"
#include "recording/command_builder.h"
#include "recording/screen_cast_start.h"
#include "recording/settings.h"

namespace quorvane::app {

namespace {

constexpr char kNoDisplayMessage[] = "cannot open the X display (is DISPLAY set?)";

}  // namespace

CommandLineHost::CommandLineHost(recording::SharedState& state, transcoder::TFFEncoder& encoder,
                                 std::string saveFolder, std::optional<recording::CaptureRectangle> region,
                                 std::optional<recording::CaptureRectangle> monitor)
    : state_(state),
      encoder_(encoder),
      saveFolder_(std::move(saveFolder)),
      region_(region),
      monitor_(monitor),
      wayland_(platform::ChooseScreenBackend() == platform::ScreenBackend::Wayland) {}

// The portal's permission comes before anything is recorded: the session is
// opened here (its monitor's size sizes the recording) and lent to the
// capture input when the recording starts.
bool CommandLineHost::OpenScreenCast() {
  if (screenCast_) return true;
  if (!screenCastError_.empty()) return false;
  platform::ScreenCastRequest request;
  request.cursor = state_.ShowCursor;
  screenCast_ =
      app::OpenScreenCast(IniFile(), request, recording::FrameRateOf(state_.FrameRate), &screenCastError_);
  if (!screenCast_) {
    if (screenCastError_.empty()) screenCastError_ = "the screen cast could not be started";
    return false;
  }
  return true;
}

void CommandLineHost::ShowMessage(const std::string& text) {
  if (message_.empty()) message_ = text;
}

void CommandLineHost::PrimaryScreenRect(int32_t& left, int32_t& top, int32_t& width, int32_t& height) {
  left = top = width = height = 0;
  if (wayland_) {
    // Told when the recording would start, as a missing display is.
    if (!OpenScreenCast()) return;
    width = screenCast_->width();
    height = screenCast_->height();
    return;
  }
  if (monitor_) {
    left = monitor_->left;
    top = monitor_->top;
    width = monitor_->right - monitor_->left;
    height = monitor_->bottom - monitor_->top;
    return;
  }
  if (!platform::PrimaryScreenRect(&left, &top, &width, &height)) {
    // Told when the recording would start, after the checks that come first.
    noDisplay_ = true;
  }
}

void CommandLineHost::SelectRegion() {
  if (!region_) return;
  state_.CaptureRect = *region_;
  state_.CaptureReady = true;
}

bool CommandLineHost::StartRecording(const std::string& fileName, int32_t left, int32_t top, int32_t width,
                                     int32_t height) {
  // A camera needs neither the screen cast nor a display.
  const bool screen = state_.CaptureMode != recording::kCaptureCamera;
  if (screen && wayland_) {
    if (!OpenScreenCast()) {
      ShowMessage(screenCastError_);
      return false;
    }
  } else if (screen && noDisplay_) {
    ShowMessage(kNoDisplayMessage);
    return false;
  }
  if (control_ == nullptr) return false;
  std::string written;
  auto start = [&] {
    return recording::StartRecording(
        encoder_, state_, fileName, left, top, width, height, control_->Flag(),
        [this](const std::string& text) { ShowMessage(text); }, &written);
  };
  const bool started =
      screen && wayland_ ? recording::StartOnScreenCast(std::move(screenCast_), start) : start();
  if (started) startedFile_ = written;
  return started;
}

}  // namespace quorvane::app
