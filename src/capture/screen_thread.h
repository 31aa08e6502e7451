#pragma once
// The producer of video packets: waits for the first read_packet, then grabs
// one image per frame period into the frame image, draws the pointer, and
// appends the bits as a packet, following the pause flag and the drop rule.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "capture/gdi_capture_context.h"
#include "platform/draw_icon.h"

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

  // Wakes the thread from any wait, so that a stop does not wait out a
  // frame period.
  void Terminate() {
    {
      std::lock_guard guard(wake_lock_);
      terminated_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
  }
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  // Sets the capture's Started flag and wakes the thread's wait for it, so
  // that the first frame is grabbed at once.
  void Start();
  void WaitFor();

  // The monotonic time at which the newest frame in the queue was grabbed;
  // 0 before the first. The picture of the file ends one frame period later.
  int64_t LastFrameTime() const { return last_frame_time_.load(std::memory_order_acquire); }

  // After the thread has ended (WaitFor): the picture ends where the
  // recording does (`stop`, when the stop was asked for, or the start of the
  // pause it was stopped in). Frames taken after it (the reader came to end
  // the input later) leave the queue. For a reader that repeats its last
  // picture on an empty packet, when the last frame left was taken more than
  // a frame period before the end (grabs slower than the frame rate), an
  // empty packet in the last slot before the end repeats it up to there.
  // LastFrameTime follows, and with it the sound, which ends with the
  // picture.
  void EndAt(int64_t stop);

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

  // Where the pointer goes into the frame: its picture, its top-left in
  // frame coordinates and the server's number of that picture. `shown` is
  // false when nothing is to be drawn (no pointer asked for, hidden, off the
  // area or unknown).
  struct PointerSpot {
    bool shown = false;
    const platform::CursorImage* image = nullptr;
    int x = 0;
    int y = 0;
    unsigned long serial = 0;
    // The same drawing in the frame: both show nothing, or the same picture
    // at the same place.
    bool SameAs(const PointerSpot& other) const {
      return shown == other.shown && (!shown || (x == other.x && y == other.y && serial == other.serial));
    }
  };
  // The pointer now (clears ctx->cursor and logs when it cannot be read),
  // and its drawing into the current frame image.
  static PointerSpot LocatePointer(Tgdi_capture* ctx);
  static void DrawPointer(Tgdi_capture* ctx, const PointerSpot& spot);
  // The screen position of the frame's top-left for this grab.
  static bool FrameOrigin(Tgdi_capture* ctx, int* x, int* y, long* x_error);

  // What change tracking remembers between frames.
  struct ChangeTracker {
    bool on = false;
    bool reader_current = false;  // the reader holds the last picture made
    PointerSpot pointer;          // drawn into the picture being made
    PointerSpot last_pointer;     // drawn into the reader's last picture
    // After each picture made, once the reader has it.
    void Delivered() {
      reader_current = true;
      last_pointer = pointer;
    }
  };
  // Turns on change tracking for the frame image (false when the server
  // cannot report damage, or on Wayland).
  static bool StartTracking(Tgdi_capture* ctx);
  // One frame with change tracking: *repeat when it shows nothing new (no
  // damage, the pointer as in the reader's last picture), else a new picture
  // in the frame image with the pointer drawn. False on an X error.
  static bool GrabTracked(Tgdi_capture* ctx, ChangeTracker* tracker, bool* repeat, long* x_error);

 private:
  void Execute();
  // Sleeps up to `us` microseconds, less when the thread is terminated.
  void Nap(int64_t us);
  Tgdi_capture* ctx;
  std::mutex wake_lock_;
  std::condition_variable wake_;
  std::atomic<bool> terminated_{false};
  std::atomic<int64_t> last_frame_time_{0};
  // Owned by the thread while it runs: when the pause going on began (0: no
  // pause), and the paused time so far, which the frames' times leave out.
  int64_t pause_start_ = 0;
  int64_t pause_total_ = 0;
  std::thread thread_;
};

}  // namespace quorvane::capture
