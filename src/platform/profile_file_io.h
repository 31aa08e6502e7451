#pragma once
// The file side of the settings file: reading it whole and replacing it
// atomically, on POSIX files on Linux and on Win32 files on Windows (wide
// paths); the profile-file rules themselves are the same on both
// (profile_file.cpp).

#include <string>

namespace quorvane::platform::profile_io {

enum class ReadStatus { kOk, kMissing, kUnreadable };

// The whole file in `content`; a file larger than a settings file can be is
// unreadable.
ReadStatus ReadWholeFile(const std::string& path, std::string& content);

// Replaces `target` with `content` so that a reader (or a crash) sees either
// the old file or the new one, never a part.
bool ReplaceFile(const std::string& target, const std::string& content);

// The file the path names: a symbolic link is followed, so that writing
// updates the linked file instead of replacing the link.
std::string ResolveTarget(const std::string& path);

}  // namespace quorvane::platform::profile_io
