#pragma once
// The memory-mapped driver buffers of one streaming camera, shared by the
// camera and by every frame it lends out: a frame keeps its buffer (the
// driver does not fill it again) until it is released, and then gives it
// back to the driver, unless the camera has stopped streaming meanwhile.
// The mappings and the device stay until their last holder goes, so a
// frame may outlive the camera it came from.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvane::platform {

class V4l2Buffers;

// One filled driver buffer, held by whoever has this object (move-only).
// Destroying or releasing it gives the buffer back.
class CameraFrame {
 public:
  CameraFrame() = default;
  ~CameraFrame() { Release(); }
  CameraFrame(CameraFrame&& other) noexcept;
  CameraFrame& operator=(CameraFrame&& other) noexcept;
  CameraFrame(const CameraFrame&) = delete;
  CameraFrame& operator=(const CameraFrame&) = delete;

  bool empty() const { return owner_ == nullptr; }
  // The bytes the driver filled; writable up to capacity() while held.
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  // True when the holder may keep the frame past the call that handed it
  // over; false when the driver is short of buffers, and the bytes are to be
  // copied and the frame dropped at once.
  bool may_keep() const { return may_keep_; }

  // Gives the buffer back (to the driver while the camera streams).
  void Release();

 private:
  friend class V4l2Buffers;
  std::shared_ptr<V4l2Buffers> owner_;
  unsigned index_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool may_keep_ = false;
};

class V4l2Buffers : public std::enable_shared_from_this<V4l2Buffers> {
 public:
  struct Mapping {
    void* start = nullptr;
    size_t length = 0;
  };
  // Queues buffer `index` to the driver again: 0 or a negative errno value.
  using Requeue = std::function<int(unsigned index)>;

  // Takes over `fd` (closed with the last holder; -1 for none) and the
  // mappings (unmapped then). `keep_queued` buffers at least stay with the
  // driver: a frame that would leave it fewer is handed over to be copied.
  static std::shared_ptr<V4l2Buffers> Create(int fd, std::vector<Mapping> maps, Requeue requeue,
                                             int keep_queued);
  ~V4l2Buffers();
  V4l2Buffers(const V4l2Buffers&) = delete;
  V4l2Buffers& operator=(const V4l2Buffers&) = delete;

  int fd() const { return fd_; }
  const std::vector<Mapping>& maps() const { return maps_; }

  // Buffer `index`, just taken from the driver with `size` bytes in it, as a
  // frame. An index or size out of range gives an empty frame, and the
  // buffer is queued again at once.
  CameraFrame Take(unsigned index, size_t size);
  // Streaming has stopped: buffers released from now on are not queued
  // again.
  void Stop();
  // The first failure of giving a buffer back, or 0; cleared by the call.
  int TakeError();

 private:
  V4l2Buffers(int fd, std::vector<Mapping> maps, Requeue requeue, int keep_queued);
  void GiveBack(unsigned index);
  int RequeueLocked(unsigned index);
  friend class CameraFrame;

  const int fd_;
  const std::vector<Mapping> maps_;
  const Requeue requeue_;
  const int keep_queued_;
  std::mutex mutex_;
  bool streaming_ = true;  // under mutex_
  int held_ = 0;           // frames out of the driver's hands (under mutex_)
  int error_ = 0;          // under mutex_
};

}  // namespace quorvane::platform
