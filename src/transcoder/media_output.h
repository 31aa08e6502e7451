#pragma once
// The output file: the muxer chosen by the file's extension, its streams,
// and the writing of encoded packets. Every container stays readable up to
// the last second written if the process dies: MP4 is written as fragments,
// one per key frame (AVI and WMV keep their packets readable as they are
// written), and the file's data is pushed to the disk once per key frame.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "transcoder/file_sync.h"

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

  // Picks the muxer for `fileName` and creates the file, which must not
  // exist yet: an existing file is never written over. Empty on success,
  // else the reason; NameTaken() tells whether the name was in use.
  std::string Create(const std::string& fileName);
  bool NameTaken() const { return nameTaken_; }
  AVFormatContext* Context() const { return ctx_; }
  bool NeedsGlobalHeader() const;
  // Whether the container keeps no time stamps for its sound, so that a
  // player times the sound by counting samples from its first packet (AVI).
  bool TimesSoundBySampleCount() const;
  // Creates the file and writes the header. Empty on success.
  std::string OpenFile(const std::string& strict);
  // Writes one encoded packet of `stream`, stamped in `encoderTimeBase`.
  // The sound and the picture may write from threads of their own.
  // Returns 0 or the (first) write error, which sticks. A flush to the disk
  // that failed, or the file no longer found at its path, counts as a write
  // error too (reported at the next packet).
  int Write(AVPacket* pkt, AVStream* stream, AVRational encoderTimeBase);
  // Writes the trailer (when the header was written) and closes the file.
  // Empty on success, else the reason.
  std::string Finish();
  // Closes and deletes the file made by Create when it never received a
  // recording.
  void Discard();
  int64_t BytesWritten() const;
  int WriteError() const { return writeError_.load(std::memory_order_acquire); }

 private:
  AVFormatContext* ctx_ = nullptr;
  std::string fileName_;
  // Create made the file and it is not finished yet: Discard takes it away
  // again (and only it: once it is gone, the name may belong to someone
  // else's file).
  bool fileMade_ = false;
  bool nameTaken_ = false;
  bool headerWritten_ = false;
  void RemoveMadeFile();
  FileSync sync_;
  // MP4 is written in fragments; its length goes into its header at the end,
  // from the packets' span (the muxer moves a stream that starts before zero,
  // and with it the whole file, later by that much).
  bool fragmented_ = false;
  int64_t firstDtsUs_ = 0;
  struct StreamEnd {
    int64_t lastStartUs = AV_NOPTS_VALUE;
    int64_t lastLengthUs = 0;  // the last packet's duration, else the step to it
  };
  std::vector<StreamEnd> ends_;
  int64_t EndUs() const;
  mutable std::mutex writeLock_;  // over the muxer and the file while packets are written
  std::atomic<int> writeError_{0};
};

}  // namespace quorvane::transcoder
