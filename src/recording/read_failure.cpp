#include "recording/read_failure.h"

#include "capture/screen_gone.h"

extern "C" {
#include <libavutil/error.h>
}

namespace quorvane::recording {

std::string ReadFailureText(int averror) {
  if (averror == capture::kDisplayLostError) return kDisplayLostMessage;
  if (averror == capture::kScreenCastEndedError) return kScreenCastEndedMessage;
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(averror, text, sizeof text);
  return std::string("无法读取录制的画面或声音（") + text + "），已录下的内容已保存。";
}

}  // namespace quorvane::recording
