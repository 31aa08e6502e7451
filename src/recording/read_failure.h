#pragma once
// What the window and the command line tell the user when a recording ended
// because its source could not be read any more: the screen that went away
// (the X server's connection lost, the desktop ending the screen cast) or the
// camera unplugged, in the user's words, with the system's own text for
// anything else.

#include <string>
#include "recording/user_text.h"

namespace quorvane::recording {

inline constexpr char kDisplayLostMessage[] =
    QUORVANE_TRANSLATE_NOOP("Recording", "与屏幕（X 显示服务器）的连接已断开，已录下的内容已保存。");
inline constexpr char kScreenCastEndedMessage[] =
    QUORVANE_TRANSLATE_NOOP("Recording", "桌面已结束屏幕共享，已录下的内容已保存。");
inline constexpr char kCameraLostMessage[] =
    QUORVANE_TRANSLATE_NOOP("Recording", "摄像头已断开，已录下的内容已保存。");

// Any other failed read: the system's own text as the detail.
inline constexpr char kReadFailedMessage[] =
    QUORVANE_TRANSLATE_NOOP("Recording", "无法读取录制的画面或声音（%1），已录下的内容已保存。");

// `averror` is the transcoder's AVERROR code of the failed read (< 0).
UserText ReadFailure(int averror);
std::string ReadFailureText(int averror);

}  // namespace quorvane::recording
