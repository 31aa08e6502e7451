#pragma once
// What the window tells the user when a recording ended because its file
// could not be written: the cause in the user's words (a full disk, a folder
// or drive that went away, a place that refuses writing), with the system's
// own text for anything else.

#include <string>

namespace quorvane::recording {

inline constexpr char kDiskFullMessage[] = "磁盘空间不足，已录下的内容已保存。";
inline constexpr char kSaveFolderGoneMessage[] = "保存位置已不可用（文件夹被删除或磁盘被移除）。";
inline constexpr char kSaveFolderReadOnlyMessage[] = "保存位置不允许写入，已录下的内容已保存。";

// `averror` is the transcoder's AVERROR code of the failed write (< 0).
std::string WriteFailureText(int averror);

}  // namespace quorvane::recording
