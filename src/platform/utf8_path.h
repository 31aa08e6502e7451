#pragma once
// File names are UTF-8 text everywhere in the program. std::filesystem::path
// made from a plain std::string reads it in the system's narrow code page on
// Windows (not UTF-8), so every path made from or turned back into text goes
// through these two.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane::platform {

std::filesystem::path Utf8Path(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace quorvane::platform
