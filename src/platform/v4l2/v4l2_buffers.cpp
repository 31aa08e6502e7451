/*
 * Lends driver buffers out as frames and queues each one to the driver again when its frame is
 * released. A frame shares ownership of the buffer set, so the mappings and the descriptor live
 * until the last holder goes. One mutex covers the held count, the streaming flag and the stored
 * error, because frames may be released on other threads.
 */
#include "platform/v4l2/v4l2_buffers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quorvane::platform {

CameraFrame::CameraFrame(CameraFrame&& other) noexcept { *this = std::move(other); }

CameraFrame& CameraFrame::operator=(CameraFrame&& other) noexcept {
  if (this != &other) {
    Release();
    owner_ = std::move(other.owner_);
    index_ = other.index_;
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    may_keep_ = std::exchange(other.may_keep_, false);
  }
  return *this;
}

void CameraFrame::Release() {
  if (!owner_) return;
  // Moving the owner out first marks the frame empty, so a second release does nothing, and keeps
  // the buffer set alive through GiveBack even when this was its last holder.
  std::shared_ptr<V4l2Buffers> owner = std::move(owner_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  may_keep_ = false;
  owner->GiveBack(index_);
}

std::shared_ptr<V4l2Buffers> V4l2Buffers::Create(int fd, std::vector<Mapping> maps, Requeue requeue,
                                                 int keep_queued) {
  return std::shared_ptr<V4l2Buffers>(new V4l2Buffers(fd, std::move(maps), std::move(requeue), keep_queued));
}

V4l2Buffers::V4l2Buffers(int fd, std::vector<Mapping> maps, Requeue requeue, int keep_queued)
    : fd_(fd), maps_(std::move(maps)), requeue_(std::move(requeue)), keep_queued_(keep_queued) {}

V4l2Buffers::~V4l2Buffers() {
  for (const Mapping& m : maps_) munmap(m.start, m.length);
  if (fd_ >= 0) close(fd_);
}

CameraFrame V4l2Buffers::Take(unsigned index, size_t size) {
  std::lock_guard lock(mutex_);
  CameraFrame frame;
  if (index >= maps_.size() || size == 0 || size > maps_[index].length) {
    RequeueLocked(index);
    return frame;
  }
  ++held_;
  frame.owner_ = shared_from_this();
  frame.index_ = index;
  frame.data_ = static_cast<uint8_t*>(maps_[index].start);
  frame.size_ = size;
  frame.capacity_ = maps_[index].length;
  // Counts this frame as held already: with 4 buffers and keep_queued_ 2, the first two frames may
  // be kept (3 and 2 left), the third may not (1 left).
  frame.may_keep_ = static_cast<int>(maps_.size()) - held_ >= keep_queued_;
  return frame;
}

void V4l2Buffers::GiveBack(unsigned index) {
  std::lock_guard lock(mutex_);
  --held_;
  RequeueLocked(index);
}

int V4l2Buffers::RequeueLocked(unsigned index) {
  if (!streaming_) return 0;
  const int err = requeue_(index);
  if (err < 0 && error_ == 0) error_ = err;
  return err;
}

void V4l2Buffers::Stop() {
  std::lock_guard lock(mutex_);
  streaming_ = false;
}

int V4l2Buffers::TakeError() {
  std::lock_guard lock(mutex_);
  return std::exchange(error_, 0);
}

}  // namespace quorvane::platform
