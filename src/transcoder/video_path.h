#pragma once
// The video side of a task: decoding the input's pictures, holding them to a
// constant frame rate, converting them, running the "-vf" filter graph, and
// encoding them into the output. Decoding and conversion run on the caller's
// thread; the filter graph, the encoder and the writing of the video's
// packets on a thread of the path's own (`EncodeStage`).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
}

#include "transcoder/encode_stage.h"
#include "transcoder/ff_encoder.h"
#include "transcoder/frame_converter.h"
#include "transcoder/option_spec.h"

struct SwsContext;

namespace quorvane::transcoder {

class MediaOutput;

class VideoPath {
 public:
  using PreviewSink = std::function<void(const TPreviewBitmap&, int64_t frameNumber, int64_t ptsUs)>;

  VideoPath() = default;
  ~VideoPath();
  VideoPath(const VideoPath&) = delete;
  VideoPath& operator=(const VideoPath&) = delete;

  // Sets up decoder, filters, encoder and the output stream. Empty on
  // success, else the reason.
  std::string Open(const AVStream* input, const OutputSpec& spec, MediaOutput& output);
  // Feeds one input packet; `originUs` is subtracted from its time stamps.
  // The packet is unreferenced as soon as the decoder holds it, and the
  // decoded picture as soon as it is converted, so a captured frame goes
  // back to its producer before the (longer) encoding.
  // An empty packet stands for a picture unchanged since the packet before:
  // the last converted picture is handed on again at the packet's time.
  // Returns 0 or a negative error code (the reason in LastError()).
  int Feed(AVPacket* pkt, int64_t originUs);
  // Drains decoder, filters and encoder at the end.
  int Flush();

  // `enabled` (may be null) is read before each preview picture is made.
  void SetPreview(PreviewSink sink, int intervalMs, const std::atomic<bool>* enabled) {
    preview_ = std::move(sink);
    previewIntervalUs_ = int64_t{intervalMs} * 1000;
    previewEnabled_ = enabled;
  }
  // Takes no frame past `durationUs` of video (its frame count rounded up);
  // 0 or less: no end. Called on the feeding thread.
  void EndAfter(int64_t durationUs);
  int64_t DurationUs() const;
  int64_t FramesEncoded() const { return framesEncoded_.load(std::memory_order_relaxed); }
  // Input frames lost (slots filled with the picture before) or dropped
  // (two frames for one slot).
  int64_t FramesDropped() const { return framesDropped_; }
  std::string LastError() const {
    std::lock_guard guard(errorLock_);
    return error_;
  }

 private:
  // What the encoder is opened for: the picture after the filters.
  struct EncoderShape {
    int width = 0;
    int height = 0;
    AVRational aspect{0, 1};
    AVRational rate{0, 1};
  };

  // The steps of Open, each empty on success, else the reason.
  std::string OpenDecoder();
  std::string ChoosePixelFormat(const AVCodec* codec, const OutputSpec& spec, AVPixelFormat& target);
  std::string OpenEncoder(const AVCodec* codec, const OutputSpec& spec, AVPixelFormat target,
                          const EncoderShape& shape);
  std::string CreateOutputStream(AVRational rate);
  std::string BuildFilters(const std::string& graphText, AVPixelFormat format, AVPixelFormat target);
  int HandleDecoded(AVFrame* frame, int64_t originUs);
  // Where a picture of input time `pts` goes: the number of places it fills
  // from nextSlot_ on, 0 when it is left out.
  int64_t PlaceOnGrid(int64_t pts, int64_t originUs);
  // Hands `picture` on for `copies` places, keeping a reference in last_.
  int HandOn(AVFrame* picture, int64_t copies);
  // What the encoding thread does with each picture handed on.
  int EncodePicture(AVFrame* picture);
  // `frame` may be null to flush the graph. Unless `keep`, the graph takes
  // the frame's reference (the frame is left empty), so a filter that draws
  // into the picture can do so in place.
  int Filter(AVFrame* frame, bool keep);
  int EncodeFiltered(AVFrame* frame);
  int Encode(AVFrame* frame);
  void MaybePreview(const AVFrame* frame);
  int Fail(int err, const std::string& what);

  const AVStream* input_ = nullptr;
  MediaOutput* output_ = nullptr;
  AVStream* stream_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  AVFrame* decoded_ = nullptr;
  AVFrame* converted_ = nullptr;
  AVFrame* filtered_ = nullptr;
  AVFrame* last_ = nullptr;  // the picture handed on last, as it entered the filters or encoder
  AVPacket* packet_ = nullptr;
  FrameConverter converter_;
  AVPixelFormat convertTo_ = AV_PIX_FMT_NONE;  // the format frames enter the graph or encoder in
  AVRational frameRate_{0, 1};
  int64_t originUs_ = 0;
  int64_t nextSlot_ = 0;  // the next output frame number to fill
  int64_t endSlot_ = INT64_MAX;  // no frame is placed from here on (EndAfter)
  std::atomic<int64_t> framesEncoded_{0};
  int64_t framesDropped_ = 0;
  mutable std::mutex errorLock_;  // both threads may fail
  std::string error_;

  PreviewSink preview_;
  const std::atomic<bool>* previewEnabled_ = nullptr;
  int64_t previewIntervalUs_ = 100000;
  int64_t lastPreviewUs_ = INT64_MIN;
  SwsContext* previewSws_ = nullptr;
  std::string previewRgb_;

  // Ends before anything it uses is freed.
  EncodeStage stage_;
};

}  // namespace quorvane::transcoder
