#pragma once
// One opened input: either a format of our registry, driven through its own
// read_header/read_packet/read_close, or one of FFmpeg's input formats opened
// with avformat_open_input.

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "capture/input_format.h"
#include "transcoder/option_spec.h"

namespace quorvane::transcoder {

class MediaInput {
 public:
  MediaInput() = default;
  ~MediaInput();
  MediaInput(const MediaInput&) = delete;
  MediaInput& operator=(const MediaInput&) = delete;

  // Empty on success, else the reason. Nothing stays open on failure.
  std::string Open(const std::string& name, const InputSpec& spec);
  // 0 with a packet, AVERROR(EAGAIN) when none is ready yet (ask again),
  // AVERROR_EOF at the end, or another negative code on failure.
  int ReadPacket(AVPacket* pkt);
  void Close();
  // The recording stops; it was asked to at `stopUs` (av_gettime_relative).
  // True when the input hands on what it holds for the time before the call
  // and then answers AVERROR(EAGAIN) at once: read until then. False: there
  // is nothing more to read.
  bool RequestEnd(int64_t stopUs);
  // What the input tells the user about the recording under way (empty:
  // nothing); asked from the reading thread.
  std::string Notice() const;
  // Whether the input's chosen sound source has stayed silent for the first
  // seconds of its sound; asked from the reading thread.
  bool SoundSilent() const;

  AVFormatContext* Context() const { return ctx_; }
  bool IsOpen() const { return ctx_ != nullptr; }
  bool IsRegistered() const { return registered_ != nullptr; }
  // Stream time stamps are shifted by this many microseconds so that the
  // input begins at 0.
  int64_t StartTimeUs() const { return startUs_; }

 private:
  std::string OpenRegistered(const capture::InputFormat* fmt, const std::string& name, const InputSpec& spec);
  std::string OpenFFmpeg(const std::string& name, const InputSpec& spec);

  AVFormatContext* ctx_ = nullptr;
  const capture::InputFormat* registered_ = nullptr;
  int64_t startUs_ = 0;
};

}  // namespace quorvane::transcoder
