#include "transcoder/media_output.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

extern "C" {
#include <libavutil/opt.h>
}

#include "platform/new_file.h"
#include "platform/utf8_path.h"
#include "transcoder/av_error.h"
#include "transcoder/mp4_duration.h"

namespace quorvane::transcoder {

MediaOutput::~MediaOutput() {
  if (headerWritten_)
    Finish();
  else
    Discard();
}

std::string MediaOutput::Create(const std::string& fileName) {
  fileName_ = fileName;
  nameTaken_ = false;
  int err = avformat_alloc_output_context2(&ctx_, nullptr, nullptr, fileName.c_str());
  if (err < 0 || !ctx_) {
    ctx_ = nullptr;
    return "no output format for \"" + fileName + "\": " + AvErrorText(err);
  }
  if (!(ctx_->oformat->flags & AVFMT_NOFILE)) {
    // The exclusive creation decides who gets the name, also against
    // another recording asking for it at the same moment.
    const int created = platform::CreateNewFile(fileName_);
    if (created != 0) {
      nameTaken_ = created == EEXIST;
      avformat_free_context(ctx_);
      ctx_ = nullptr;
      return "cannot create output file \"" + fileName_ + "\": " + AvErrorText(AVERROR(created));
    }
    fileMade_ = true;
  }
  return {};
}

bool MediaOutput::NeedsGlobalHeader() const { return ctx_ && (ctx_->oformat->flags & AVFMT_GLOBALHEADER); }

bool MediaOutput::TimesSoundBySampleCount() const {
  return ctx_ && std::strcmp(ctx_->oformat->name, "avi") == 0;
}

namespace {

// MP4 as a header without samples followed by one fragment (moof + mdat) per
// video key frame: a file cut anywhere keeps every complete fragment
// readable, and the finished file needs no second pass over its data.
// default_base_moof makes each fragment address its data from its own start,
// which every reader understands and which keeps fragments independent.
// delay_moov writes the header with the first fragment, once every stream's
// first time stamp is known: its edit lists then hide the sound encoder's
// priming as in an ordinary MP4, and the picture keeps its frames' places. At
// the end the muxer adds a fragment index (mfra) that readers seek with.
bool IsMp4Family(const AVOutputFormat* format) {
  return std::strcmp(format->name, "mp4") == 0 || std::strcmp(format->name, "mov") == 0;
}

constexpr char kFragmentedMp4Flags[] = "frag_keyframe+empty_moov+default_base_moof+delay_moov";

}  // namespace

void MediaOutput::RemoveMadeFile() {
  if (!fileMade_) return;
  fileMade_ = false;
  // The name is UTF-8 (std::remove would read it in the narrow code page on
  // Windows).
  std::error_code ec;
  std::filesystem::remove(platform::Utf8Path(fileName_), ec);
}

std::string MediaOutput::OpenFile(const std::string& strict) {
  if (!strict.empty()) av_opt_set(ctx_, "strict", strict.c_str(), 0);
  if (!(ctx_->oformat->flags & AVFMT_NOFILE)) {
    // The file Create made, opened as a local file whatever its name looks
    // like (a folder named like a protocol stays a folder) and not emptied
    // again: it is ours, and empty.
    AVDictionary* fileOptions = nullptr;
    av_dict_set(&fileOptions, "truncate", "0", 0);
    int err = avio_open2(&ctx_->pb, ("file:" + fileName_).c_str(), AVIO_FLAG_WRITE, nullptr, &fileOptions);
    av_dict_free(&fileOptions);
    if (err < 0) {
      RemoveMadeFile();
      return "cannot create output file \"" + fileName_ + "\": " + AvErrorText(err);
    }
    err = sync_.Open(fileName_);
    if (err < 0) {
      avio_closep(&ctx_->pb);
      RemoveMadeFile();
      return "cannot watch output file \"" + fileName_ + "\": " + AvErrorText(err);
    }
  }
  AVDictionary* options = nullptr;
  fragmented_ = IsMp4Family(ctx_->oformat);
  firstDtsUs_ = 0;
  ends_.assign(ctx_->nb_streams, StreamEnd{});
  if (fragmented_) av_dict_set(&options, "movflags", kFragmentedMp4Flags, 0);
  int err = avformat_write_header(ctx_, &options);
  av_dict_free(&options);
  if (err >= 0 && ctx_->pb) {
    avio_flush(ctx_->pb);
    if (ctx_->pb->error < 0) err = ctx_->pb->error;
  }
  if (err < 0) {
    sync_.Close();
    avio_closep(&ctx_->pb);
    RemoveMadeFile();
    return "cannot write the header of \"" + fileName_ + "\": " + AvErrorText(err);
  }
  headerWritten_ = true;
  return {};
}

int MediaOutput::Write(AVPacket* pkt, AVStream* stream, AVRational encoderTimeBase) {
  std::lock_guard guard(writeLock_);
  if (writeError_ < 0) {
    av_packet_unref(pkt);
    return writeError_;
  }
  // A video key frame starts a new second (and a new MP4 fragment): the
  // file's data so far goes to the disk.
  const bool keyFrame = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (pkt->flags & AV_PKT_FLAG_KEY);
  av_packet_rescale_ts(pkt, encoderTimeBase, stream->time_base);
  pkt->stream_index = stream->index;
  if (pkt->dts != AV_NOPTS_VALUE) {
    const int64_t dts = av_rescale_q(pkt->dts, stream->time_base, AV_TIME_BASE_Q);
    if (dts < firstDtsUs_) firstDtsUs_ = dts;
  }
  const int64_t start = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
  if (start != AV_NOPTS_VALUE && static_cast<size_t>(stream->index) < ends_.size()) {
    StreamEnd& e = ends_[stream->index];
    const int64_t startUs = av_rescale_q(start, stream->time_base, AV_TIME_BASE_Q);
    if (pkt->duration > 0) {
      e.lastLengthUs = av_rescale_q(pkt->duration, stream->time_base, AV_TIME_BASE_Q);
    } else if (e.lastStartUs != AV_NOPTS_VALUE && startUs > e.lastStartUs) {
      e.lastLengthUs = startUs - e.lastStartUs;
    }
    if (e.lastStartUs == AV_NOPTS_VALUE || startUs > e.lastStartUs) e.lastStartUs = startUs;
  }
  int err = av_interleaved_write_frame(ctx_, pkt);
  // Whatever the muxer has handed over (a finished MP4 fragment, an AVI or
  // ASF packet) leaves the process at once, so a kill cannot take it.
  if (err >= 0 && ctx_->pb) avio_flush(ctx_->pb);
  if (err >= 0 && ctx_->pb && ctx_->pb->error < 0) err = ctx_->pb->error;
  if (err >= 0) err = sync_.Error();
  if (err >= 0 && keyFrame) sync_.Request();
  if (err < 0) writeError_ = err;
  return err;
}

std::string MediaOutput::Finish() {
  if (!ctx_) return {};
  std::string reason;
  if (headerWritten_) {
    int err = av_write_trailer(ctx_);
    if (err >= 0 && ctx_->pb && ctx_->pb->error < 0) err = ctx_->pb->error;
    if (err < 0 && writeError_ == 0) writeError_ = err;
    if (err < 0) reason = "cannot finish output file \"" + fileName_ + "\": " + AvErrorText(err);
  }
  if (ctx_->pb && !(ctx_->oformat->flags & AVFMT_NOFILE)) {
    avio_flush(ctx_->pb);
    int err = ctx_->pb->error;
    const int closeErr = avio_closep(&ctx_->pb);
    if (err >= 0) err = closeErr;
    if (fragmented_ && headerWritten_) {
      const std::string stamp = StampFragmentedMp4Duration(fileName_, EndUs() - firstDtsUs_);
      if (!stamp.empty() && reason.empty() && err >= 0 && writeError_ == 0)
        reason = stamp + " (\"" + fileName_ + "\")";
    }
    // The last flush to the disk, after the file's last bytes.
    const int syncErr = sync_.Close();
    if (err >= 0 && writeError_ == 0) err = syncErr;
    if (err < 0 && writeError_ == 0) writeError_ = err;
    if (err < 0 && reason.empty())
      reason = "cannot close output file \"" + fileName_ + "\": " + AvErrorText(err);
  }
  sync_.Close();
  avformat_free_context(ctx_);
  ctx_ = nullptr;
  headerWritten_ = false;
  fileMade_ = false;  // finished: the file is the recording's
  return reason;
}

int64_t MediaOutput::EndUs() const {
  int64_t end = 0;
  for (const StreamEnd& e : ends_) {
    if (e.lastStartUs != AV_NOPTS_VALUE && e.lastStartUs + e.lastLengthUs > end)
      end = e.lastStartUs + e.lastLengthUs;
  }
  return end;
}

void MediaOutput::Discard() {
  if (!ctx_) return;
  headerWritten_ = false;
  const bool made = fileMade_;
  fileMade_ = false;
  Finish();
  fileMade_ = made;
  RemoveMadeFile();
}

int64_t MediaOutput::BytesWritten() const {
  std::lock_guard guard(writeLock_);
  if (!ctx_ || !ctx_->pb) return 0;
  return avio_tell(ctx_->pb);
}

}  // namespace quorvane::transcoder
