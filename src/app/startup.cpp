/*
 * Prepares the encoder and its capture inputs, and builds the object that applies the recording
 * rules to the caller's state, encoder and host.
 */
#include "app/startup.h"

#include "assets/soundtrack_digest.h"
#include "capture/dshow_format.h"
#include "capture/gdicapture.h"
#include "recording/command_builder.h"
#include "transcoder/input_format_registry.h"

namespace quorvane::app {

bool StartRecorder(transcoder::TFFEncoder& encoder, const recording::SharedState& state,
                   const ClickHighlightPictureSource& pictures) {
  // AppDir ends in "/", so the name is simply appended: "/opt/q/" gives "/opt/q/Libs".
  const bool loaded = encoder.LoadAVLib(state.AppDir + "Libs");
  if (loaded) {
    capture::register_gdicapture(&transcoder::RegisterInputFormat);
    capture::register_dshow(&transcoder::RegisterInputFormat);
  }
  // Runs whether or not the libraries loaded, and the result still reports the load alone. An
  // empty function tests false and is not called.
  if (pictures) recording::InstallClickHighlight(pictures());
  return loaded;
}

std::unique_ptr<recording::RecordingControl> MakeRecordingControl(recording::SharedState& state,
                                                                  recording::EncoderControl& encoder,
                                                                  recording::RecordingHost& host) {
  return std::make_unique<recording::RecordingControl>(
      state, encoder, host, recording::DefaultWatermarkFile(state.AppDir), assets::kDefaultWatermarkMd5);
}

}  // namespace quorvane::app
