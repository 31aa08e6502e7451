/*
 * Decodes a video input's packets, fits the pictures to a constant frame grid, converts, filters
 * and encodes them, and writes the packets to the output. Feed does the work up to conversion on
 * the caller's thread and pushes pictures into stage_, whose thread runs EncodePicture for the
 * rest; the filters and the encoder belong to that thread until Flush has finished the stage.
 * nextSlot_ is the next free place on the grid, and each picture is pushed with its place number.
 * Open must succeed before Feed, and Flush comes after the last packet.
 */
#include "transcoder/video_path.h"

#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

#include "transcoder/av_error.h"
#include "transcoder/encoder_options.h"
#include "transcoder/media_output.h"

namespace quorvane::transcoder {

namespace {

bool Supports(const AVCodec* codec, AVPixelFormat format) {
  // An encoder without a list states no restriction, so the format is let through and opening the
  // encoder decides.
  if (!codec->pix_fmts) return true;
  for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
    if (*p == format) return true;
  }
  return false;
}

// A gap longer than this is not filled with copies of the last picture.
constexpr int64_t kMaxFillUs = 10'000'000;
// How far, in frame periods, a frame may stray from its place on the grid.
constexpr double kSlotTolerance = 1.1;
// A frame nearer the place before the next free one (already filled) is left
// out rather than put a period late: kept, it would hold every later picture
// a period behind its sound. The capture grabs its second frame right after
// its first, so this happens at the start of every screen recording, and
// after a gap filled up to the late frame's rounded place.
constexpr double kEarlyTolerance = 0.5;
// Converted pictures that may wait for the encoder. Three absorb the
// encoder's usual stalls at the rates offered; when it falls further behind,
// frames wait in the capture's real-time buffer, which drops by its rule.
constexpr size_t kWaitingPictures = 3;

}  // namespace

VideoPath::~VideoPath() {
  // The encoding thread uses the encoder, the filters and the output frames, so it must have
  // stopped before they are freed.
  stage_.Stop();
  avcodec_free_context(&decoder_);
  avcodec_free_context(&encoder_);
  avfilter_graph_free(&graph_);
  av_frame_free(&decoded_);
  av_frame_free(&converted_);
  av_frame_free(&filtered_);
  av_frame_free(&last_);
  av_packet_free(&packet_);
  sws_freeContext(previewSws_);
}

int VideoPath::Fail(int err, const std::string& what) {
  // The caller's thread and the encoding thread can both fail, so the text is set under a lock.
  // The code is returned so that callers can pass it straight on.
  std::lock_guard guard(errorLock_);
  error_ = what + ": " + AvErrorText(err);
  return err;
}

std::string VideoPath::Open(const AVStream* input, const OutputSpec& spec, MediaOutput& output) {
  input_ = input;
  output_ = &output;
  // These belong to the object and are freed by the destructor, which also accepts null, so the
  // early returns below need no clean-up.
  decoded_ = av_frame_alloc();
  converted_ = av_frame_alloc();
  filtered_ = av_frame_alloc();
  last_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!decoded_ || !converted_ || !filtered_ || !last_ || !packet_) return "out of memory";

  std::string reason = OpenDecoder();
  if (!reason.empty()) return reason;
  // The grid needs a usable rate: the stream's base rate first, then its average, then 25 frames
  // per second.
  frameRate_ = input->r_frame_rate;
  if (frameRate_.num <= 0 || frameRate_.den <= 0) frameRate_ = input->avg_frame_rate;
  if (frameRate_.num <= 0 || frameRate_.den <= 0) frameRate_ = AVRational{25, 1};

  const AVCodec* codec =
      FindEncoder(spec.videoCodec, output.Context()->oformat->video_codec, AVMEDIA_TYPE_VIDEO, reason);
  if (!codec) return reason;
  AVPixelFormat target = AV_PIX_FMT_NONE;
  reason = ChoosePixelFormat(codec, spec, target);
  if (!reason.empty()) return reason;
  // Pictures reach the filters already in the encoder's format; BuildFilters holds the graph's end
  // to the same one.
  convertTo_ = target;

  EncoderShape shape{input->codecpar->width, input->codecpar->height, input->codecpar->sample_aspect_ratio,
                     frameRate_};
  if (!spec.filter.empty()) {
    reason = BuildFilters(spec.filter, convertTo_, target);
    if (!reason.empty()) return reason;
    // A filter may scale, crop or change the rate, so the encoder is shaped by what leaves the
    // graph and not by the input.
    shape.width = av_buffersink_get_w(sink_);
    shape.height = av_buffersink_get_h(sink_);
    shape.aspect = av_buffersink_get_sample_aspect_ratio(sink_);
    AVRational sinkRate = av_buffersink_get_frame_rate(sink_);
    if (sinkRate.num > 0 && sinkRate.den > 0) shape.rate = sinkRate;
  }
  reason = OpenEncoder(codec, spec, target, shape);
  if (!reason.empty()) return reason;
  reason = CreateOutputStream(shape.rate);
  if (!reason.empty()) return reason;
  // Started last, because the thread uses the graph, the encoder and the stream from its first
  // picture on.
  return stage_.Start([this](AVFrame* picture) { return EncodePicture(picture); }, kWaitingPictures);
}

std::string VideoPath::OpenDecoder() {
  const AVCodec* decoderCodec = avcodec_find_decoder(input_->codecpar->codec_id);
  if (!decoderCodec) return "no decoder for the input's video";
  decoder_ = avcodec_alloc_context3(decoderCodec);
  if (!decoder_) return "out of memory";
  int err = avcodec_parameters_to_context(decoder_, input_->codecpar);
  if (err >= 0) {
    // Tells the decoder the unit of the packets' time stamps.
    decoder_->pkt_timebase = input_->time_base;
    // With one thread, the decoder holds no pictures back for frame threading.
    decoder_->thread_count = 1;
    err = avcodec_open2(decoder_, decoderCodec, nullptr);
  }
  if (err < 0) return "cannot open the video decoder: " + AvErrorText(err);
  return {};
}

std::string VideoPath::ChoosePixelFormat(const AVCodec* codec, const OutputSpec& spec,
                                         AVPixelFormat& target) {
  const auto inputFormat = static_cast<AVPixelFormat>(input_->codecpar->format);
  if (!spec.pixelFormat.empty()) {
    target = av_get_pix_fmt(spec.pixelFormat.c_str());
    if (target == AV_PIX_FMT_NONE) return "unknown pixel format \"" + spec.pixelFormat + "\"";
  } else if (Supports(codec, inputFormat)) {
    target = inputFormat;
  } else {
    // Picks the listed format that loses least from the input's. The list is not null here, since
    // Supports accepts every format without one.
    target = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, inputFormat, 0, nullptr);
  }
  if (!Supports(codec, target)) {
    return std::string("encoder \"") + codec->name + "\" does not take pixel format \"" +
           av_get_pix_fmt_name(target) + "\"";
  }
  return {};
}

std::string VideoPath::OpenEncoder(const AVCodec* codec, const OutputSpec& spec, AVPixelFormat target,
                                   const EncoderShape& shape) {
  encoder_ = avcodec_alloc_context3(codec);
  if (!encoder_) return "out of memory";
  encoder_->width = shape.width;
  encoder_->height = shape.height;
  encoder_->pix_fmt = target;
  encoder_->sample_aspect_ratio = shape.aspect.num > 0 ? shape.aspect : AVRational{1, 1};
  encoder_->framerate = shape.rate;
  // One tick is one frame period: at 30 frames per second the time base is 1/30, and consecutive
  // pictures are one apart.
  encoder_->time_base = av_inv_q(shape.rate);
  encoder_->thread_count = 0;  // as many as the encoder finds useful
  for (auto [name, value, shown] :
       {std::tuple{"b", &spec.videoBitrate, "-b:v"}, std::tuple{"g", &spec.gop, "-g"},
        std::tuple{"strict", &spec.strict, "-strict"}}) {
    std::string reason = SetCodecOption(encoder_, name, *value, shown);
    if (!reason.empty()) return reason;
  }
  if (!spec.preset.empty() && encoder_->priv_data) {
    // Encoders without presets leave the option unused, as the tool does.
    const int err = av_opt_set(encoder_->priv_data, "preset", spec.preset.c_str(), 0);
    if (err < 0 && err != AVERROR_OPTION_NOT_FOUND) return "invalid preset \"" + spec.preset + "\"";
  }
  // Must be set before the encoder opens, which is when it puts its headers into the extradata
  // that CreateOutputStream copies to the stream.
  if (output_->NeedsGlobalHeader()) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int err = avcodec_open2(encoder_, codec, nullptr);
  if (err < 0) return std::string("cannot open video encoder \"") + codec->name + "\": " + AvErrorText(err);
  return {};
}

std::string VideoPath::CreateOutputStream(AVRational rate) {
  stream_ = avformat_new_stream(output_->Context(), nullptr);
  if (!stream_) return "out of memory";
  const int err = avcodec_parameters_from_context(stream_->codecpar, encoder_);
  if (err < 0) return "cannot describe the video stream: " + AvErrorText(err);
  // A wish only: the muxer may choose another time base when it writes the header, which is why
  // Encode passes the encoder's own along with each packet.
  stream_->time_base = encoder_->time_base;
  stream_->avg_frame_rate = rate;
  stream_->r_frame_rate = rate;
  return {};
}

std::string VideoPath::BuildFilters(const std::string& graphText, AVPixelFormat format,
                                    AVPixelFormat target) {
  graph_ = avfilter_graph_alloc();
  if (!graph_) return "out of memory";
  graph_->nb_threads = 1;
  char args[256];
  const AVCodecParameters* par = input_->codecpar;
  AVRational aspect = par->sample_aspect_ratio.num > 0 ? par->sample_aspect_ratio : AVRational{1, 1};
  // The time base is the rate turned over, so a picture's grid number is its time stamp in the
  // graph: 30/1 gives 1/30.
  std::snprintf(args, sizeof args,
                "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d:frame_rate=%d/%d", par->width,
                par->height, static_cast<int>(format), frameRate_.den, frameRate_.num, aspect.num, aspect.den,
                frameRate_.num, frameRate_.den);
  int err =
      avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args, nullptr, graph_);
  if (err < 0) return "cannot create the video filter source: " + AvErrorText(err);
  err = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                     graph_);
  if (err < 0) return "cannot create the video filter sink: " + AvErrorText(err);
  const AVPixelFormat sinkFormats[] = {target, AV_PIX_FMT_NONE};
  err = av_opt_set_int_list(sink_, "pix_fmts", sinkFormats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
  if (err < 0) return "cannot set the video filter sink's format: " + AvErrorText(err);

  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  if (!outputs || !inputs) {
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    return "out of memory";
  }
  // The names are seen from the graph text: our source is an open output that feeds its "in"
  // label, and our sink an open input that takes from "out".
  outputs->name = av_strdup("in");
  outputs->filter_ctx = source_;
  outputs->pad_idx = 0;
  outputs->next = nullptr;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = sink_;
  inputs->pad_idx = 0;
  inputs->next = nullptr;
  err = avfilter_graph_parse_ptr(graph_, graphText.c_str(), &inputs, &outputs, nullptr);
  // The parser takes the ends it linked off these lists; whatever remains is freed on success and
  // failure alike.
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  if (err < 0) return "invalid video filter graph \"" + graphText + "\": " + AvErrorText(err);
  err = avfilter_graph_config(graph_, nullptr);
  if (err < 0) return "cannot set up video filter graph \"" + graphText + "\": " + AvErrorText(err);
  return {};
}

int VideoPath::Feed(AVPacket* pkt, int64_t originUs) {
  // Kept for Flush, which has no packet or origin of its own.
  originUs_ = originUs;
  // An empty packet asks for the last picture again at the packet's time. PlaceOnGrid decides
  // whether a place is due for it.
  if (pkt->size == 0) {
    // Read first, because releasing the packet resets its time stamp.
    const int64_t pts = pkt->pts;
    av_packet_unref(pkt);
    // Nothing to repeat before the first picture.
    if (!last_->buf[0]) return 0;
    const int64_t copies = PlaceOnGrid(pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : pts, originUs);
    return copies > 0 ? HandOn(last_, copies) : 0;
  }
  int err = avcodec_send_packet(decoder_, pkt);
  av_packet_unref(pkt);
  if (err < 0 && err != AVERROR(EAGAIN)) {
    // A damaged picture is skipped, as a player would.
    return 0;
  }
  while (true) {
    err = avcodec_receive_frame(decoder_, decoded_);
    // The decoder wants more input, which is the usual way out; one packet may give no picture or
    // several.
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return 0;
    if (err < 0) return Fail(err, "cannot decode the input's video");
    err = HandleDecoded(decoded_, originUs);
    av_frame_unref(decoded_);
    if (err < 0) return err;
  }
}

int64_t VideoPath::PlaceOnGrid(int64_t pts, int64_t originUs) {
  // Where the frame falls on the output's frame grid, in frames. A frame up
  // to about one period off its place (a grab that took longer than usual)
  // takes the next free place; one that falls more than that behind is
  // dropped, and one more than that ahead leaves a gap, filled with copies.
  // Nothing goes past the end (EndAfter): the frames after it are not lost,
  // just not wanted.
  if (nextSlot_ >= endSlot_) return 0;
  double position = static_cast<double>(nextSlot_);
  if (pts != AV_NOPTS_VALUE) {
    const int64_t ptsUs = av_rescale_q(pts, input_->time_base, AV_TIME_BASE_Q) - originUs;
    // Microseconds times the rate: 100,000 us at 30 frames per second is place 3.0. A frame
    // without a time stamp keeps the next free place.
    position = static_cast<double>(ptsUs) * frameRate_.num / (static_cast<double>(frameRate_.den) * 1e6);
    if (position < 0) position = 0;
  }
  const double delta = position - static_cast<double>(nextSlot_);
  // With place 10 next, a frame at 8.5 is dropped and counted, one at 9.3 is left out uncounted,
  // and one at 9.6 takes place 10.
  if (delta < -kSlotTolerance) {
    ++framesDropped_;
    return 0;
  }
  if (delta < -kEarlyTolerance) return 0;
  int64_t copies = 1;
  // With place 10 next, a frame at 13.2 gives 3 + 1 = 4 copies, for places 10 to 13, the last
  // being the frame's own.
  if (delta > kSlotTolerance) copies = static_cast<int64_t>(std::llround(delta)) + 1;
  // At 25 frames per second, 250 copies are exactly 10 seconds and are still filled; 251 count as
  // a jump. The grid then moves on to the frame's place and leaves those between empty.
  if (av_rescale_q(copies, av_inv_q(frameRate_), AV_TIME_BASE_Q) > kMaxFillUs) {
    nextSlot_ = static_cast<int64_t>(std::llround(position));  // a jump in the input's clock
    copies = 1;
  }
  // Tested again, since the jump above may have moved the next place past the end.
  if (nextSlot_ >= endSlot_) return 0;
  copies = std::min(copies, endSlot_ - nextSlot_);
  // Places filled with a copy are frames the input lost.
  if (framesEncoded_ > 0) framesDropped_ += copies - 1;
  return copies;
}

int VideoPath::HandleDecoded(AVFrame* frame, int64_t originUs) {
  const int64_t copies = PlaceOnGrid(
      frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts, originUs);
  // Decided before the conversion, so frames that are left out cost none.
  if (copies == 0) return 0;
  AVFrame* picture = frame;
  if (frame->format != convertTo_) {
    int err = converter_.Convert(frame, convertTo_, converted_);
    if (err < 0) return Fail(err, "cannot convert the picture");
    picture = converted_;
    // Gives the decoder's buffer back early; the pixels are now in converted_.
    av_frame_unref(frame);
  }
  return HandOn(picture, copies);
}

int VideoPath::HandOn(AVFrame* picture, int64_t copies) {
  // The last picture stays referenced, for the empty packets that repeat it.
  if (picture != last_) {
    av_frame_unref(last_);
    // Moves the reference and leaves `picture` empty, so the caller's later unref of it does
    // nothing.
    av_frame_move_ref(last_, picture);
  }
  // The type comes from the input's coding. Left in place, it could force the encoder's choice,
  // such as a key frame for each picture of an input made of key frames.
  last_->pict_type = AV_PICTURE_TYPE_NONE;
  for (int64_t i = 0; i < copies; ++i) {
    // Each copy shares the same picture but takes a place of its own.
    const int err = stage_.Push(last_, nextSlot_++);
    if (err == AVERROR(ENOMEM)) return Fail(err, "cannot hand the picture to the encoder");
    if (err < 0) return err;  // the encoding thread's, with its reason
  }
  return 0;
}

// Runs on the encoding thread. With a graph, the buffer source takes over the picture's reference;
// without one, it must be released here.
int VideoPath::EncodePicture(AVFrame* picture) {
  if (graph_) return Filter(picture, false);
  const int err = EncodeFiltered(picture);
  av_frame_unref(picture);
  return err;
}

// A null frame tells the graph that the input has ended, and the loop then collects what the
// filters still hold.
int VideoPath::Filter(AVFrame* frame, bool keep) {
  int err = av_buffersrc_add_frame_flags(source_, frame, keep ? AV_BUFFERSRC_FLAG_KEEP_REF : 0);
  if (err < 0) return Fail(err, "cannot filter the picture");
  while (true) {
    err = av_buffersink_get_frame(sink_, filtered_);
    // Not an error: a filter may need more pictures before it gives one, or give several for one.
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return 0;
    if (err < 0) return Fail(err, "cannot filter the picture");
    if (filtered_->pts != AV_NOPTS_VALUE) {
      // Filters such as fps change the time base, so the stamp is brought back to the encoder's.
      filtered_->pts = av_rescale_q(filtered_->pts, av_buffersink_get_time_base(sink_), encoder_->time_base);
    }
    filtered_->pict_type = AV_PICTURE_TYPE_NONE;
    err = EncodeFiltered(filtered_);
    av_frame_unref(filtered_);
    if (err < 0) return err;
  }
}

int VideoPath::EncodeFiltered(AVFrame* frame) {
  // Reads the frame's fields, so the frame must not be null; Flush ends the encoder through Encode
  // directly. The preview shows the picture as filtered.
  MaybePreview(frame);
  return Encode(frame);
}

int VideoPath::Encode(AVFrame* frame) {
  int err = avcodec_send_frame(encoder_, frame);
  // A null frame starts the draining. AVERROR_EOF means the encoder is already draining, so asking
  // twice ends quietly below.
  if (err < 0 && err != AVERROR_EOF) return Fail(err, "cannot encode the video");
  if (frame) ++framesEncoded_;
  while (true) {
    err = avcodec_receive_packet(encoder_, packet_);
    // Encoders may hold pictures back, for B-frames for instance, so a frame often gives no packet
    // at once.
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return 0;
    if (err < 0) return Fail(err, "cannot encode the video");
    err = output_->Write(packet_, stream_, encoder_->time_base);
    if (err < 0) return Fail(err, "cannot write to the output file");
  }
}

// Empties the steps in the order of the data: decoder, waiting pictures, filters, encoder. Another
// order would end a later step while pictures were still on their way to it.
int VideoPath::Flush() {
  // Open did not get far enough for anything to be waiting.
  if (!decoder_ || !encoder_) return 0;
  int err = avcodec_send_packet(decoder_, nullptr);
  while (err >= 0) {
    err = avcodec_receive_frame(decoder_, decoded_);
    // The end of the stream and a decoding error both stop the loop, and the pictures already
    // decoded are still finished.
    if (err < 0) break;
    err = HandleDecoded(decoded_, originUs_);
    av_frame_unref(decoded_);
    if (err < 0) return err;
  }
  // The filters and the encoder are this thread's again once the encoding
  // thread has been through every picture.
  err = stage_.Finish();
  if (err < 0) return err;
  if (graph_) {
    err = Filter(nullptr, false);
    if (err < 0) return err;
  }
  return Encode(nullptr);
}

// Sets the first place that is no longer wanted; a length of zero or less removes the limit. The
// rate must be known, so this belongs after Open.
void VideoPath::EndAfter(int64_t durationUs) {
  if (durationUs <= 0 || frameRate_.num <= 0) {
    endSlot_ = INT64_MAX;
    return;
  }
  // Rounded up so that the length is covered: 1.01 seconds at 25 frames per second is 25.25
  // periods, hence 26 places.
  endSlot_ = av_rescale_q_rnd(durationUs, AV_TIME_BASE_Q, av_inv_q(frameRate_), AV_ROUND_UP);
}

// Counts places handed out, copies included, so it may run ahead of what is encoded: 75 places at
// 25 frames per second are 3,000,000 us.
int64_t VideoPath::DurationUs() const {
  if (frameRate_.num <= 0) return 0;
  return av_rescale_q(nextSlot_, av_inv_q(frameRate_), AV_TIME_BASE_Q);
}

void VideoPath::MaybePreview(const AVFrame* frame) {
  // Without a switch (null), the preview counts as on.
  if (!preview_ || (previewEnabled_ && !previewEnabled_->load())) return;
  int64_t now = av_gettime_relative();
  // INT64_MIN marks that no preview was made yet; it is tested first because subtracting it would
  // overflow. The clock is monotonic, so setting the system time does not disturb the interval.
  if (lastPreviewUs_ != INT64_MIN && now - lastPreviewUs_ < previewIntervalUs_) return;
  lastPreviewUs_ = now;
  // Three bytes a pixel, with no padding at the end of a row.
  const int stride = frame->width * 3;
  previewRgb_.resize(static_cast<size_t>(stride) * frame->height);
  auto* rgb = reinterpret_cast<uint8_t*>(previewRgb_.data());
  if (frame->format == AV_PIX_FMT_YUV420P) {
    // libyuv's "RAW" is R, G, B in memory order.
    libyuv::I420ToRAW(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                      frame->linesize[2], rgb, stride, frame->width, frame->height);
  } else {
    // The context is reused while size and format stay the same and rebuilt when they change. The
    // size is kept, so the cheapest scaler will do.
    previewSws_ = sws_getCachedContext(previewSws_, frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                       AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
    if (!previewSws_) return;
    uint8_t* planes[1] = {rgb};
    int strides[1] = {stride};
    sws_scale(previewSws_, frame->data, frame->linesize, 0, frame->height, planes, strides);
  }
  TPreviewBitmap bitmap;
  bitmap.Width = frame->width;
  bitmap.Height = frame->height;
  bitmap.Stride = stride;
  // Points into a buffer that the next preview overwrites or reallocates.
  bitmap.Rgb = rgb;
  // The count does not include this picture, which is encoded after the preview: a preview of the
  // first one passes 0.
  preview_(bitmap, framesEncoded_, av_rescale_q(frame->pts, encoder_->time_base, AV_TIME_BASE_Q));
}

}  // namespace quorvane::transcoder
