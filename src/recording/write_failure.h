#pragma once
// What the window tells the user when a recording ended because its file
// could not be written: the cause in the user's words (a full disk, a folder
// or drive that went away, a place that refuses writing), with the system's
// own text for anything else.

#include <string>
#include "recording/user_text.h"

namespace quorvane::recording {

inline constexpr char kDiskFullMessage[] =
    QUORVANE_TRANSLATE_NOOP("Recording", "磁盘空间不足，已录下的内容已保存。");
inline constexpr char kSaveFolderGoneMessage[] =
    QUORVANE_TRANSLATE_NOOP("Recording", "保存位置已不可用（文件夹被删除或磁盘被移除）。");
inline constexpr char kSaveFolderReadOnlyMessage[] =
    QUORVANE_TRANSLATE_NOOP("Recording", "保存位置不允许写入，已录下的内容已保存。");

// Any other failed write: the system's own text as the detail.
inline constexpr char kWriteFailedMessage[] = QUORVANE_TRANSLATE_NOOP("Recording", "无法写入文件（%1）。");

// `averror` is the transcoder's AVERROR code of the failed write (< 0).
UserText WriteFailure(int averror);
std::string WriteFailureText(int averror);

}  // namespace quorvane::recording
