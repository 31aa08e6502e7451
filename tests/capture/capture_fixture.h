#pragma once
// Drives the "gdicapture" format the way the transcoder's registry does,
// through public FFmpeg API only, and catches what it logs.

#include <map>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "capture/gdi_capture_context.h"

namespace quorvane::capture::testing {

struct LogLine {
  int level;
  std::string text;
};

// Catches av_log output addressed to any context while alive.
class LogCatcher {
 public:
  LogCatcher();
  ~LogCatcher();
  std::vector<LogLine> Lines() const;
  bool Contains(int level, const std::string& text) const;
  int Count(const std::string& text) const;
  void Clear();
};

class CaptureInput {
 public:
  CaptureInput() = default;
  ~CaptureInput() { Close(); }
  CaptureInput(const CaptureInput&) = delete;
  CaptureInput& operator=(const CaptureInput&) = delete;

  // Allocates the context, applies defaults and `options`, sets the input
  // name and runs read_header. A failed open frees everything at once, as
  // the caller of a format would. `rtbufsize`, when given, replaces the format
  // context's real-time buffer size before read_header.
  int Open(const std::string& name, const std::map<std::string, std::string>& options = {},
           int64_t rtbufsize = -1);
  // read_packet into `pkt` (which the caller unreferences).
  int Read(AVPacket* pkt);
  // Reads until a packet comes or `attempts` EAGAINs have passed.
  int ReadBlocking(AVPacket* pkt, int attempts = 10);
  // read_close and free, when open.
  void Close();

  AVFormatContext* format() const { return s_; }
  Tgdi_capture* ctx() const { return static_cast<Tgdi_capture*>(s_->priv_data); }
  bool is_open() const { return open_; }

 private:
  void Free();
  AVFormatContext* s_ = nullptr;
  bool open_ = false;
};

// An option dictionary with the pause flag's address in it.
std::string AddressOf(const int32_t* flag);

}  // namespace quorvane::capture::testing
