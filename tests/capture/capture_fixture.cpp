/*
 * Gathers av_log output in one process-wide list and runs the gdicapture format's functions on a
 * context built by hand. The list, the log callback and the log level are global, so catchers
 * alive together would clear and reset each other's state. CaptureInput owns its context: Open
 * applies the options before read_header, and Close calls read_close only after a successful open,
 * then frees.
 */
#include "capture/capture_fixture.h"

#include <cstdarg>
#include <cstdio>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "capture/gdicapture.h"

namespace quorvane::capture::testing {

namespace {

// Tests run quietly unless a catcher listens.
const int kQuiet = (av_log_set_level(AV_LOG_WARNING), 0);

std::mutex g_log_mutex;
std::vector<LogLine> g_log_lines;

void Catch(void*, int level, const char* fmt, va_list args) {
  // FFmpeg applies its log level only in the default callback, so this one has to drop trace lines
  // itself.
  if (level > AV_LOG_DEBUG) return;
  char buf[2048];
  vsnprintf(buf, sizeof buf, fmt, args);
  std::lock_guard lock(g_log_mutex);
  g_log_lines.push_back({level, buf});
}

}  // namespace

LogCatcher::LogCatcher() {
  Clear();
  av_log_set_level(AV_LOG_DEBUG);
  av_log_set_callback(&Catch);
}

LogCatcher::~LogCatcher() {
  av_log_set_callback(&av_log_default_callback);
  av_log_set_level(AV_LOG_WARNING);
}

std::vector<LogLine> LogCatcher::Lines() const {
  std::lock_guard lock(g_log_mutex);
  return g_log_lines;
}

bool LogCatcher::Contains(int level, const std::string& text) const {
  std::lock_guard lock(g_log_mutex);
  for (const auto& l : g_log_lines) {
    // The whole line must match, including its final newline.
    if (l.level == level && l.text == text) return true;
  }
  return false;
}

int LogCatcher::Count(const std::string& text) const {
  std::lock_guard lock(g_log_mutex);
  int n = 0;
  for (const auto& l : g_log_lines) n += l.text == text;
  return n;
}

void LogCatcher::Clear() {
  std::lock_guard lock(g_log_mutex);
  g_log_lines.clear();
}

int CaptureInput::Open(const std::string& name, const std::map<std::string, std::string>& options,
                       int64_t rtbufsize) {
  Close();
  const InputFormat& format = gdicapture_input_format();
  s_ = avformat_alloc_context();
  // The option calls find the option table through the class pointer at the start of this block,
  // so it is stored before defaults are set.
  s_->priv_data = av_mallocz(static_cast<size_t>(format.priv_data_size));
  *static_cast<const AVClass**>(s_->priv_data) = format.priv_class;
  av_opt_set_defaults(s_->priv_data);
  AVDictionary* dict = nullptr;
  for (const auto& [key, value] : options) av_dict_set(&dict, key.c_str(), value.c_str(), 0);
  int ret = av_opt_set_dict2(s_->priv_data, &dict, AV_OPT_SEARCH_CHILDREN);
  av_dict_free(&dict);
  if (rtbufsize >= 0) s_->max_picture_buffer = static_cast<unsigned>(rtbufsize);
  s_->url = av_strdup(name.c_str());
  if (ret >= 0) ret = format.read_header(s_);
  if (ret < 0) {
    // read_close is left out here because the header was never read successfully.
    Free();
    return ret;
  }
  open_ = true;
  return ret;
}

int CaptureInput::Read(AVPacket* pkt) { return gdicapture_input_format().read_packet(s_, pkt); }

int CaptureInput::ReadBlocking(AVPacket* pkt, int attempts) {
  int ret = AVERROR(EAGAIN);
  for (int i = 0; i < attempts && ret == AVERROR(EAGAIN); ++i) ret = Read(pkt);
  return ret;
}

void CaptureInput::Close() {
  if (open_) gdicapture_input_format().read_close(s_);
  open_ = false;
  Free();
}

void CaptureInput::Free() {
  if (!s_) return;
  if (s_->priv_data) {
    // The strings held by options go first, while the block that points to them still exists.
    av_opt_free(s_->priv_data);
    av_freep(&s_->priv_data);
  }
  avformat_free_context(s_);
  s_ = nullptr;
}

std::string AddressOf(const int32_t* flag) { return std::to_string(reinterpret_cast<intptr_t>(flag)); }

}  // namespace quorvane::capture::testing
