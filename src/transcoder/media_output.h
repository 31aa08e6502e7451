#pragma once
// The output file: the muxer chosen by the file's extension, its streams,
// and the writing of encoded packets.

#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace quorvane::transcoder {

class MediaOutput {
 public:
  MediaOutput() = default;
  ~MediaOutput();
  MediaOutput(const MediaOutput&) = delete;
  MediaOutput& operator=(const MediaOutput&) = delete;

  // Picks the muxer for `fileName`. Empty on success, else the reason.
  std::string Create(const std::string& fileName);
  AVFormatContext* Context() const { return ctx_; }
  bool NeedsGlobalHeader() const;
  // Whether the container keeps no time stamps for its sound, so that a
  // player times the sound by counting samples from its first packet (AVI).
  bool TimesSoundBySampleCount() const;
  // Creates the file and writes the header. Empty on success.
  std::string OpenFile(const std::string& strict);
  // Writes one encoded packet of `stream`, stamped in `encoderTimeBase`.
  // Returns 0 or the (first) write error, which sticks.
  int Write(AVPacket* pkt, AVStream* stream, AVRational encoderTimeBase);
  // Writes the trailer (when the header was written) and closes the file.
  // Empty on success, else the reason.
  std::string Finish();
  // Closes and deletes a file that never received a recording.
  void Discard();
  int64_t BytesWritten() const;
  int WriteError() const { return writeError_; }

 private:
  AVFormatContext* ctx_ = nullptr;
  std::string fileName_;
  bool headerWritten_ = false;
  int writeError_ = 0;
};

}  // namespace quorvane::transcoder
