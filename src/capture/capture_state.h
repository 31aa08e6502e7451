#pragma once
// What one opened "gdicapture" input owns while it runs: the packet queue,
// the screen source (the screen source and its frame image, or the Wayland
// screen), the frame around the captured area, the sound device and the
// screen thread. read_header makes it (ctx->state) and read_close destroys
// it, as read_header does when a step fails.
//
// The destructor is the whole teardown: it marks the capture ended
// (Stopped), then the members go in the reverse of their declaration order,
// so the producers (the screen thread, the sound device) stop before the
// frame window, the image and the source they use, and the queue they fill
// goes last.

#include <memory>
#include <mutex>

#include "capture/packet_queue.h"
#include "capture/wave_capture.h"

namespace quorvane::platform {
class ScreenSource;
class FrameImage;
}  // namespace quorvane::platform

namespace quorvane::capture {

struct Tgdi_capture;
class TFrameForm;
class TScreenThread;
class ScreenCastInput;

struct CaptureState {
  // Throws std::bad_alloc when the queue cannot be made.
  explicit CaptureState(Tgdi_capture* ctx);
  ~CaptureState();
  CaptureState(const CaptureState&) = delete;
  CaptureState& operator=(const CaptureState&) = delete;

  // The queue's lock; guards the queue, curbufsize and video_frame_num.
  std::mutex& mutex() { return event.mutex(); }

  PacketQueue event;                                  // the packets and the reader's wake-up
  std::unique_ptr<ScreenCastInput> screen_cast;       // on Wayland, in place of the two below
  std::unique_ptr<platform::ScreenSource> source;     // what is read: screen, window or its frame
  std::unique_ptr<platform::FrameImage> frame_image;  // uses the source's connection
  std::unique_ptr<TFrameForm> FrameForm;              // its flash thread reads the context
  WaveCapturePtr wave_capture;                        // the sound device and its buffers
  WaveCapturePtr system_capture;                      // what the computer plays, likewise
  std::unique_ptr<TScreenThread> ScreenThread;        // stops first
  // The time stamp of the newest video packet the reader has taken (-1:
  // none yet), under the queue's lock: a stop that ends the picture keeps
  // what the reader already has.
  int64_t taken_frame_pts = -1;

 private:
  Tgdi_capture* ctx_;
};

}  // namespace quorvane::capture
