/*
 * Chooses the user's message for a failed read: the three capture error codes have fixed messages,
 * and other codes get a general message with FFmpeg's description as its detail.
 */
#include "recording/read_failure.h"

#include "capture/camera_gone.h"
#include "capture/screen_gone.h"

extern "C" {
#include <libavutil/error.h>
}

namespace quorvane::recording {

UserText ReadFailure(int averror) {
  if (averror == capture::kDisplayLostError) return {kDisplayLostMessage, {}};
  if (averror == capture::kScreenCastEndedError) return {kScreenCastEndedMessage, {}};
  if (averror == capture::kCameraGoneError) return {kCameraLostMessage, {}};
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  // The result can be ignored: av_strerror writes a generic text even for a code it does not know.
  av_strerror(averror, text, sizeof text);
  return {kReadFailedMessage, text};
}

std::string ReadFailureText(int averror) { return Spelled(ReadFailure(averror)); }

}  // namespace quorvane::recording
