#pragma once
// The recorder's start-up, one path for the window and the command line: the
// FFmpeg library check, the capture formats' registration, the click
// highlighting, and the recording rules with the default watermark's place
// and digest. Runs on the main thread before any recording.

#include <functional>
#include <memory>

#include "recording/click_highlight.h"
#include "recording/recording_control.h"
#include "recording/shared_state.h"
#include "transcoder/ff_encoder.h"

namespace quorvane::app {

// Draws the click-highlighting pictures; the windows' layer supplies it
// (the pictures are drawn with its toolkit). Empty: no click highlighting.
using ClickHighlightPictureSource = std::function<recording::ClickHighlightPictures()>;

// Loads and checks the FFmpeg libraries from AppDir's "Libs" folder and, when
// that worked, registers the "gdicapture" and "dshow" inputs with the
// transcoder; then installs the click highlighting when `pictures` is given.
// False when the libraries failed; the reason is encoder.LastErrMsg().
bool StartRecorder(transcoder::TFFEncoder& encoder, const recording::SharedState& state,
                   const ClickHighlightPictureSource& pictures);

// The start, pause and stop rules over `encoder` and `host`, checking the
// default watermark shipped in AppDir against the digest built in.
std::unique_ptr<recording::RecordingControl> MakeRecordingControl(recording::SharedState& state,
                                                                  recording::EncoderControl& encoder,
                                                                  recording::RecordingHost& host);

}  // namespace quorvane::app
