#pragma once
// Converts decoded pictures to the pixel format the encoder takes. The
// common screen case (32-bit BGRA, 16-bit RGB to yuv420p) goes through libyuv
// in two halves, one on a helper thread and one on the caller's, so the
// conversion uses both cores; every other pair goes through libswscale.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace quorvane::transcoder {

// Runs jobs on one extra thread while the caller runs its own share.
class HelperThread {
 public:
  HelperThread();
  ~HelperThread();
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;
  // Runs `helperJob` on the helper thread and `ownJob` on the caller's,
  // returning when both have finished.
  void RunBoth(const std::function<void()>& helperJob, const std::function<void()>& ownJob);

 private:
  void Loop();
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  const std::function<void()>* job_ = nullptr;
  bool busy_ = false;
  bool quit_ = false;
  std::thread thread_;
};

class FrameConverter {
 public:
  FrameConverter() = default;
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // Writes `src` into `dst` in `dstFormat`. `dst` is given a fresh picture
  // from a pool each time (whatever it held is unreferenced), so the caller
  // can hand it on by reference without it ever being copied or reallocated.
  // Returns 0 or a negative FFmpeg error code.
  int Convert(const AVFrame* src, AVPixelFormat dstFormat, AVFrame* dst);
  // True when the pair takes the fast path.
  static bool HasFastPath(AVPixelFormat src, AVPixelFormat dst);

 private:
  int ConvertFast(const AVFrame* src, AVFrame* dst);
  int NewPicture(int width, int height, AVPixelFormat format, AVFrame* dst);
  SwsContext* sws_ = nullptr;
  // Pictures of one size and format; a picture returns to it when its last
  // holder lets go, and the pool itself goes once every picture is back.
  AVBufferPool* pool_ = nullptr;
  int poolWidth_ = 0;
  int poolHeight_ = 0;
  AVPixelFormat poolFormat_ = AV_PIX_FMT_NONE;
  std::unique_ptr<HelperThread> helper_;
};

}  // namespace quorvane::transcoder
