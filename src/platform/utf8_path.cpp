/*
 * Turns UTF-8 text into paths and back through char8_t strings, which std::filesystem reads as
 * UTF-8 on every system.
 */
#include "platform/utf8_path.h"

namespace quorvane::platform {

std::filesystem::path Utf8Path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace quorvane::platform
