#pragma once
// The producer of video packets: waits for the first read_packet, then grabs
// one image per frame period into the frame image, draws the pointer, and
// appends the bits as a packet, following the pause flag and the drop rule.

#include <atomic>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "capture/gdi_capture_context.h"

namespace quorvane::capture {

class TScreenThread {
 public:
  // Starts the thread at once. Throws std::system_error when no thread can
  // be made.
  explicit TScreenThread(AVFormatContext* s);
  // Terminates and joins.
  ~TScreenThread();
  TScreenThread(const TScreenThread&) = delete;
  TScreenThread& operator=(const TScreenThread&) = delete;

  void Terminate() { terminated_.store(true, std::memory_order_release); }
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  void WaitFor();

  // The monotonic time at which the newest frame in the queue was grabbed;
  // 0 before the first. The picture of the file ends one frame period later.
  int64_t LastFrameTime() const { return last_frame_time_.load(std::memory_order_acquire); }

  // CPU time the thread has used so far, in seconds (for measurements).
  double CpuSeconds();

  // One frame's work on the calling thread, without schedule or lock: the
  // grab at the capture's current origin and the pointer. False when the
  // grab failed (its X error code in *x_error).
  static bool GrabFrame(Tgdi_capture* ctx, long* x_error);
  // Lets grabs go into pooled shared memory, sized by the real-time buffer.
  static void EnableFramePool(Tgdi_capture* ctx);
  // The grabbed frame as a packet at the tail of the queue, under its lock:
  // its pooled segment referenced in place when it has one, else a copy of
  // its bits. 0 or AVERROR(ENOMEM) (capture ended, as append_packet_locked).
  static int AppendFrameLocked(Tgdi_capture* ctx, int64_t pts);
  static void DrawCursor(Tgdi_capture* ctx);

 private:
  void Execute();
  Tgdi_capture* ctx;
  std::atomic<bool> terminated_{false};
  std::atomic<int64_t> last_frame_time_{0};
  std::thread thread_;
};

}  // namespace quorvane::capture
