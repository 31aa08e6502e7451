#include "app/command_line_host.h"

#include <X11/Xlib.h>

#include <utility>

#include "platform/x11_connection.h"
#include "recording/command_builder.h"

namespace quorvane::app {

namespace {

constexpr char kNoDisplayMessage[] = "cannot open the X display (is DISPLAY set?)";

}  // namespace

CommandLineHost::CommandLineHost(recording::SharedState& state, transcoder::TFFEncoder& encoder,
                                 std::string saveFolder, std::optional<recording::CaptureRectangle> region)
    : state_(state), encoder_(encoder), saveFolder_(std::move(saveFolder)), region_(region) {}

void CommandLineHost::ShowMessage(const std::string& text) {
  if (message_.empty()) message_ = text;
}

void CommandLineHost::PrimaryScreenSize(int32_t& width, int32_t& height) {
  width = height = 0;
  auto connection = platform::X11Connection::Open();
  if (!connection) {
    // Told when the recording would start, after the checks that come first.
    noDisplay_ = true;
    return;
  }
  Display* d = connection->display();
  width = DisplayWidth(d, DefaultScreen(d));
  height = DisplayHeight(d, DefaultScreen(d));
}

void CommandLineHost::SelectRegion() {
  if (!region_) return;
  state_.CaptureRect = *region_;
  state_.CaptureReady = true;
}

bool CommandLineHost::StartRecording(const std::string& fileName, int32_t left, int32_t top, int32_t width,
                                     int32_t height) {
  if (noDisplay_) {
    ShowMessage(kNoDisplayMessage);
    return false;
  }
  if (control_ == nullptr) return false;
  const bool started =
      recording::StartRecording(encoder_, state_, fileName, left, top, width, height, control_->Flag(),
                                [this](const std::string& text) { ShowMessage(text); });
  if (started) startedFile_ = fileName;
  return started;
}

}  // namespace quorvane::app
