#pragma once
// The command line's side of the recording rules: what RecordingControl asks
// of a window, answered without one. The save folder comes from the settings
// or --output, the screen from the X server's primary monitor or the one
// --monitor chose (on Wayland the ScreenCast portal's monitor), the region
// from --region; a camera needs neither the display nor the portal. There is
// no countdown, no preview and no buttons to show. A message the rules would
// show is kept for the command line to print.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/screencast_session.h"
#include "recording/recording_control.h"
#include "recording/shared_state.h"
#include "transcoder/ff_encoder.h"

namespace quorvane::app {

class CommandLineHost : public recording::RecordingHost {
 public:
  CommandLineHost(recording::SharedState& state, transcoder::TFFEncoder& encoder, std::string saveFolder,
                  std::optional<recording::CaptureRectangle> region,
                  std::optional<recording::CaptureRectangle> monitor = std::nullopt);

  // The control whose pause flag the recordings read; set before the start.
  void SetControl(const recording::RecordingControl* control) { control_ = control; }

  // The first message the rules showed (empty when none) and the file of the
  // recording started (empty when none started).
  const std::string& Message() const { return message_; }
  const std::string& StartedFile() const { return startedFile_; }

  std::string SaveFolderText() override { return saveFolder_; }
  void ShowMessage(const std::string& text) override;
  void PrimaryScreenRect(int32_t& left, int32_t& top, int32_t& width, int32_t& height) override;
  void SelectRegion() override;
  void RunCountdown() override {}
  bool StartRecording(const std::string& fileName, int32_t left, int32_t top, int32_t width,
                      int32_t height) override;
  void ClosePreview() override {}
  void ButtonsChanged(const recording::ControlButtons&) override {}

 private:
  // On Wayland: asks the portal for the screen once, after the checks that
  // come first; false (with the reason kept) when it refuses or is missing.
  bool OpenScreenCast();

  recording::SharedState& state_;
  transcoder::TFFEncoder& encoder_;
  std::string saveFolder_;
  std::optional<recording::CaptureRectangle> region_;
  // The monitor a full-screen recording takes in place of the primary one.
  std::optional<recording::CaptureRectangle> monitor_;
  const recording::RecordingControl* control_ = nullptr;
  bool noDisplay_ = false;
  const bool wayland_;
  std::unique_ptr<platform::ScreenCastSession> screenCast_;
  std::string screenCastError_;
  std::string message_;
  std::string startedFile_;
};

}  // namespace quorvane::app
