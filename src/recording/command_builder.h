#pragma once
// Turns the shared recording state and one capture rectangle into the
// transcoder's two option strings and starts it. Used by the main window and
// by the command line alike.

#include <cstdint>
#include <functional>
#include <string>

#include "recording/pause_flag.h"
#include "recording/shared_state.h"
#include "transcoder/ff_encoder.h"

namespace quorvane::recording {

// The AAC encoder to use: the first of libfdk_aac, libaacplus, libfaac and
// libvo_aacenc that the FFmpeg libraries hold, else FFmpeg's own encoder
// with the option that permits it ("aac -strict experimental").
std::string AacEncoderName();

// Encoders by container: "avi" -> mpeg4/libmp3lame, "wmv" -> wmv2/wmav2,
// anything else (compared case-sensitively) -> libx264/AAC.
std::string AudioCodecName(const std::string& outputExt);
std::string VideoCodecName(const std::string& outputExt);

// Makes `path` one option value of a filter and then one piece of a filter
// graph: FFmpeg's two levels of escaping. Plain paths come out unchanged,
// except that a ':' becomes "\\:".
std::string EscapeFilterGraphValue(const std::string& path);

// Quotes `text` as one argument for the option-string splitter: in double
// quotes, with quotes and the backslashes before them escaped.
std::string QuoteArgument(const std::string& text);

// The " -vf "..."" option that lays the PNG at `pngPath` over the top-right
// corner of the video, or "" when there is no such PNG, it cannot be loaded,
// or (in the screen modes, captureMode 0 or 1) it is not small against the
// capture area: width + 8 < captureWidth / 2 and height + 8 < captureHeight / 2.
std::string WatermarkFilterOption(const std::string& pngPath, int32_t captureWidth, int32_t captureHeight,
                                  int32_t captureMode);

// The default watermark picture's path for the program folder `appDir`.
std::string DefaultWatermarkFile(const std::string& appDir);

struct RecordingCommand {
  std::string InputName;
  transcoder::TInputOptions Input;
  transcoder::TOutputOptions Output;
};

// The input name and both option strings. `pauseFlag`'s address is handed to
// the capture source in decimal.
RecordingCommand BuildRecordingCommand(const SharedState& state, const PauseFlag* pauseFlag, int32_t left,
                                       int32_t top, int32_t width, int32_t height);

// Stops and clears the encoder, adds the input (reading `pauseFlag`, which
// the caller has cleared), sets the output `fileName` (or, while a file of
// that name exists, the next NumberedFilePath of it: "-2", "-3" and on),
// switches preview pictures on and starts the encoder. `writtenFile`, when
// given, receives the name of the file the recording goes to.
// On a failure shows the encoder's LastErrMsg through `showMessage`, leaves
// no task behind and returns false.
bool StartRecording(transcoder::TFFEncoder& encoder, const SharedState& state, const std::string& fileName,
                    int32_t left, int32_t top, int32_t width, int32_t height, const PauseFlag& pauseFlag,
                    const std::function<void(const std::string&)>& showMessage,
                    std::string* writtenFile = nullptr);

}  // namespace quorvane::recording
