/*
 * Turns a picture into another pixel format. Convert gets a pooled buffer through NewPicture,
 * copies the frame's properties, then hands the pixels to ConvertFast or, when FastConverter has
 * no function for the pair, to libswscale. ConvertFast may share the rows between the calling
 * thread and a HelperThread, which meet again in RunBoth. The pool, the scaler context and the
 * helper are kept between calls, so a converter serves one thread at a time.
 */
#include "transcoder/frame_converter.h"

#include <libyuv/convert.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace quorvane::transcoder {

HelperThread::HelperThread() : thread_([this] { Loop(); }) {}

HelperThread::~HelperThread() {
  {
    std::lock_guard guard(lock_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void HelperThread::Loop() {
  std::unique_lock guard(lock_);
  while (true) {
    wake_.wait(guard, [&] { return quit_ || job_ != nullptr; });
    if (quit_) return;
    const auto* job = job_;
    guard.unlock();
    (*job)();
    guard.lock();
    // Left set, it would satisfy the wait above at once and run the finished job again, through a
    // pointer that need not be valid once RunBoth has returned.
    job_ = nullptr;
    busy_ = false;
    finished_.notify_all();
  }
}

void HelperThread::RunBoth(const std::function<void()>& helperJob, const std::function<void()>& ownJob) {
  {
    std::lock_guard guard(lock_);
    // Only the address is kept: helperJob stays alive because RunBoth waits until busy_ is false.
    // Calls must not overlap, since a second one would overwrite job_.
    job_ = &helperJob;
    busy_ = true;
  }
  wake_.notify_all();
  ownJob();
  std::unique_lock guard(lock_);
  finished_.wait(guard, [&] { return !busy_; });
}

namespace {

using RowConverter = int (*)(const uint8_t*, int, uint8_t*, int, uint8_t*, int, uint8_t*, int, int, int);

// libyuv names a format from the highest byte of a little-endian word down, so its ABGR is R,G,B,A
// in memory. A null result sends the pair to libswscale.
RowConverter FastConverter(AVPixelFormat src) {
  switch (src) {
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_BGR0:
      return libyuv::ARGBToI420;  // libyuv's ARGB is B,G,R,A in memory
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_RGB0:
      return libyuv::ABGRToI420;
    case AV_PIX_FMT_RGB565LE:
      return libyuv::RGB565ToI420;
    case AV_PIX_FMT_RGB555LE:
      return libyuv::ARGB1555ToI420;
    case AV_PIX_FMT_BGR24:
      return libyuv::RGB24ToI420;
    default:
      return nullptr;
  }
}

}  // namespace

bool FrameConverter::HasFastPath(AVPixelFormat src, AVPixelFormat dst) {
  return dst == AV_PIX_FMT_YUV420P && FastConverter(src) != nullptr;
}

FrameConverter::~FrameConverter() {
  sws_freeContext(sws_);
  av_buffer_pool_uninit(&pool_);
}

namespace {

// Rows and planes start on 64-byte boundaries, for every SIMD width.
constexpr int kAlign = 64;

}  // namespace

int FrameConverter::NewPicture(int width, int height, AVPixelFormat format, AVFrame* dst) {
  if (!pool_ || poolWidth_ != width || poolHeight_ != height || poolFormat_ != format) {
    // Pictures still in use keep the old pool's memory alive. pool_ is null after this, so a
    // failure below makes the next call start again.
    av_buffer_pool_uninit(&pool_);
    const int size = av_image_get_buffer_size(format, width, height, kAlign);
    if (size < 0) return size;
    pool_ = av_buffer_pool_init(static_cast<size_t>(size) + kAlign, nullptr);
    if (!pool_) return AVERROR(ENOMEM);
    poolWidth_ = width;
    poolHeight_ = height;
    poolFormat_ = format;
  }
  av_frame_unref(dst);
  dst->buf[0] = av_buffer_pool_get(pool_);
  if (!dst->buf[0]) return AVERROR(ENOMEM);
  dst->width = width;
  dst->height = height;
  dst->format = format;
  const int err =
      av_image_fill_arrays(dst->data, dst->linesize, dst->buf[0]->data, format, width, height, kAlign);
  return err < 0 ? err : 0;
}

int FrameConverter::Convert(const AVFrame* src, AVPixelFormat dstFormat, AVFrame* dst) {
  int err = NewPicture(src->width, src->height, dstFormat, dst);
  if (err < 0) return err;
  av_frame_copy_props(dst, src);
  if (HasFastPath(static_cast<AVPixelFormat>(src->format), dstFormat)) return ConvertFast(src, dst);
  // Reuses the context while sizes and formats stay the same, otherwise frees it and makes a new
  // one, so the result must replace sws_.
  sws_ = sws_getCachedContext(sws_, src->width, src->height, static_cast<AVPixelFormat>(src->format),
                              dst->width, dst->height, dstFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!sws_) return AVERROR(EINVAL);
  sws_scale(sws_, src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
  return 0;
}

int FrameConverter::ConvertFast(const AVFrame* src, AVFrame* dst) {
  RowConverter convert = FastConverter(static_cast<AVPixelFormat>(src->format));
  const int width = src->width;
  const int height = src->height;
  auto rows = [&](int top, int count) {
    if (count <= 0) return;
    convert(src->data[0] + static_cast<ptrdiff_t>(top) * src->linesize[0], src->linesize[0],
            dst->data[0] + static_cast<ptrdiff_t>(top) * dst->linesize[0], dst->linesize[0],
            dst->data[1] + static_cast<ptrdiff_t>(top / 2) * dst->linesize[1], dst->linesize[1],
            dst->data[2] + static_cast<ptrdiff_t>(top / 2) * dst->linesize[2], dst->linesize[2], width,
            count);
  };
  if (height < 64) {
    rows(0, height);
    return 0;
  }
  if (!helper_) helper_ = std::make_unique<HelperThread>();
  // For 1082 rows, half is 541 and split becomes 540: the caller converts rows 0 to 539 and the
  // helper 542 rows from 540 on, starting at chroma row 270. With a split at 541, both halves
  // would write chroma row 270.
  const int split = (height / 2) & ~1;  // chroma rows pair up, so split on an even row
  std::function<void()> bottom = [&] { rows(split, height - split); };
  std::function<void()> top = [&] { rows(0, split); };
  helper_->RunBoth(bottom, top);
  return 0;
}

}  // namespace quorvane::transcoder
