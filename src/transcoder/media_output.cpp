#include "transcoder/media_output.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
}

#include "transcoder/av_error.h"

namespace quorvane::transcoder {

MediaOutput::~MediaOutput() { Finish(); }

std::string MediaOutput::Create(const std::string& fileName) {
  fileName_ = fileName;
  int err = avformat_alloc_output_context2(&ctx_, nullptr, nullptr, fileName.c_str());
  if (err < 0 || !ctx_) {
    ctx_ = nullptr;
    return "no output format for \"" + fileName + "\": " + AvErrorText(err);
  }
  return {};
}

bool MediaOutput::NeedsGlobalHeader() const { return ctx_ && (ctx_->oformat->flags & AVFMT_GLOBALHEADER); }

bool MediaOutput::TimesSoundBySampleCount() const {
  return ctx_ && std::strcmp(ctx_->oformat->name, "avi") == 0;
}

std::string MediaOutput::OpenFile(const std::string& strict) {
  if (!strict.empty()) av_opt_set(ctx_, "strict", strict.c_str(), 0);
  if (!(ctx_->oformat->flags & AVFMT_NOFILE)) {
    int err = avio_open(&ctx_->pb, fileName_.c_str(), AVIO_FLAG_WRITE);
    if (err < 0) return "cannot create output file \"" + fileName_ + "\": " + AvErrorText(err);
  }
  int err = avformat_write_header(ctx_, nullptr);
  if (err < 0) {
    avio_closep(&ctx_->pb);
    std::remove(fileName_.c_str());
    return "cannot write the header of \"" + fileName_ + "\": " + AvErrorText(err);
  }
  headerWritten_ = true;
  return {};
}

int MediaOutput::Write(AVPacket* pkt, AVStream* stream, AVRational encoderTimeBase) {
  if (writeError_ < 0) {
    av_packet_unref(pkt);
    return writeError_;
  }
  av_packet_rescale_ts(pkt, encoderTimeBase, stream->time_base);
  pkt->stream_index = stream->index;
  int err = av_interleaved_write_frame(ctx_, pkt);
  if (err >= 0 && ctx_->pb && ctx_->pb->error < 0) err = ctx_->pb->error;
  if (err < 0) writeError_ = err;
  return err;
}

std::string MediaOutput::Finish() {
  if (!ctx_) return {};
  std::string reason;
  if (headerWritten_) {
    int err = av_write_trailer(ctx_);
    if (err >= 0 && ctx_->pb && ctx_->pb->error < 0) err = ctx_->pb->error;
    if (err < 0) reason = "cannot finish output file \"" + fileName_ + "\": " + AvErrorText(err);
  }
  if (ctx_->pb && !(ctx_->oformat->flags & AVFMT_NOFILE)) {
    int err = avio_closep(&ctx_->pb);
    if (err < 0 && reason.empty()) reason = "cannot close output file \"" + fileName_ + "\": " + AvErrorText(err);
  }
  avformat_free_context(ctx_);
  ctx_ = nullptr;
  headerWritten_ = false;
  return reason;
}

void MediaOutput::Discard() {
  if (!ctx_) return;
  bool created = ctx_->pb != nullptr;
  headerWritten_ = false;
  Finish();
  if (created) std::remove(fileName_.c_str());
}

int64_t MediaOutput::BytesWritten() const {
  if (!ctx_ || !ctx_->pb) return 0;
  return avio_tell(ctx_->pb);
}

}  // namespace quorvane::transcoder
