/*
 * Hands FFmpeg's log messages to the OpenLog objects alive at that moment. Each object enters a
 * shared list when made and leaves it when destroyed, and the callback appends a message to those
 * whose context logged it. One mutex guards the list and the collected text, because FFmpeg may
 * log from several threads.
 */
#include "transcoder/open_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace quorvane::transcoder {

struct OpenLogAccess {
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  // The logs collecting now (under Lock()).
  static std::vector<OpenLog*>& Active() {
    static std::vector<OpenLog*> active;
    return active;
  }

  static void Callback(void* avcl, int level, const char* fmt, va_list args) {
    if (level <= AV_LOG_ERROR && avcl != nullptr) {
      std::lock_guard guard(Lock());
      for (OpenLog* log : Active()) {
        if (log->context_ != avcl) continue;
        char text[1024];
        va_list copy;
        // Formatting uses up an argument list, and the default callback below still needs the
        // original.
        va_copy(copy, args);
        // Longer messages are cut to 1023 characters.
        std::vsnprintf(text, sizeof text, fmt, copy);
        va_end(copy);
        std::string line = text;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.empty()) continue;
        if (!log->errors_.empty()) log->errors_ += "; ";
        log->errors_ += line;
      }
    }
    av_log_default_callback(avcl, level, fmt, args);
  }
};

OpenLog::OpenLog(const void* context) : context_(context) {
  static std::once_flag installed;
  // The callback stays installed after the last object goes; it then finds an empty list.
  std::call_once(installed, [] { av_log_set_callback(&OpenLogAccess::Callback); });
  std::lock_guard guard(OpenLogAccess::Lock());
  OpenLogAccess::Active().push_back(this);
}

OpenLog::~OpenLog() {
  std::lock_guard guard(OpenLogAccess::Lock());
  auto& active = OpenLogAccess::Active();
  active.erase(std::remove(active.begin(), active.end(), this), active.end());
}

std::string OpenLog::Errors() const {
  std::lock_guard guard(OpenLogAccess::Lock());
  return errors_;
}

}  // namespace quorvane::transcoder
