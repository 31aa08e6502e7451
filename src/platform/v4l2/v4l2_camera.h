#pragma once
// A V4L2 camera read through the streaming interface: opened at its current
// size in YUYV (else MJPEG), with memory-mapped driver buffers
// (platform/v4l2_buffers.h), and a thread of its own that hands each filled
// buffer to a callback as a frame the callback may keep: the buffer goes back
// to the driver when the frame is released. Errors are negative errno values
// with a reason text.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/v4l2/v4l2_buffers.h"

namespace quorvane::platform {

struct CameraFormat {
  uint32_t width = 0;
  uint32_t height = 0;
  bool mjpeg = false;  // MJPEG frames; else packed YUYV 4:2:2
  int rate_num = 30;   // frames per second, rate_num / rate_den
  int rate_den = 1;
};

class V4l2Camera {
 public:
  // One filled buffer, on the camera's thread. The callback may move the
  // frame out and keep it when frame.may_keep() (it may outlive the camera);
  // otherwise the bytes are valid during the call only, and the buffer goes
  // back to the driver when the call returns.
  using FrameSink = std::function<void(CameraFrame& frame)>;
  // Streaming failed (once, on the camera's thread): a negative errno value,
  // the driver's own where it gave one (-ENODEV: the camera was unplugged).
  using ErrorSink = std::function<void(int err)>;

  // Opens `path`, sets the format and maps the buffers. On failure returns
  // nothing, with a negative errno value in *code and the reason in *reason
  // (empty when there is nothing more to say than the code).
  static std::unique_ptr<V4l2Camera> Open(const std::string& path, int* code, std::string* reason);

  // Stops and joins the thread and stops streaming; the buffers are unmapped
  // and the device closed once no frame holds them any more.
  ~V4l2Camera();
  V4l2Camera(const V4l2Camera&) = delete;
  V4l2Camera& operator=(const V4l2Camera&) = delete;

  const CameraFormat& format() const { return format_; }

  // Starts streaming and the thread. 0, or a negative errno value with the
  // reason in *reason.
  int Start(FrameSink on_frame, ErrorSink on_error, std::string* reason);

 private:
  static constexpr int kBuffers = 4;
  // Buffers that stay with the driver while frames are held, so that it
  // always has one to fill and one to spare.
  static constexpr int kKeepQueued = 2;

  explicit V4l2Camera(int fd) : fd_(fd) {}
  int MapBuffers(const std::string& path, std::string* reason);
  void Run();

  int fd_ = -1;  // owned until the buffers take it over
  CameraFormat format_;
  std::shared_ptr<V4l2Buffers> buffers_;
  bool streaming_ = false;
  FrameSink on_frame_;
  ErrorSink on_error_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace quorvane::platform
