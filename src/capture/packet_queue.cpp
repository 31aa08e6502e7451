/*
 * Keeps owned packet pointers in a deque and pairs them with a flag, so that a wake-up given while
 * the reader is not waiting is still seen by its next wait.
 */
#include "capture/packet_queue.h"

namespace quorvane::capture {

PacketQueue::~PacketQueue() { ClearLocked(); }

void PacketQueue::PushLocked(AVPacket* pkt) {
  packets_.push_back(pkt);
  signalled_ = true;
  ready_.notify_all();
}

bool PacketQueue::PopLocked(AVPacket* out) {
  if (packets_.empty()) return false;
  AVPacket* head = packets_.front();
  // The shell leaves the deque before it is freed, so no dangling pointer stays queued.
  packets_.pop_front();
  av_packet_move_ref(out, head);
  av_packet_free(&head);
  return true;
}

int64_t PacketQueue::RemoveLocked(const std::function<bool(const AVPacket&)>& drop) {
  int64_t bytes = 0;
  std::erase_if(packets_, [&](AVPacket* pkt) {
    if (!drop(*pkt)) return false;
    // The size is read before the free; `pkt` is a copy of the pointer, and returning true removes
    // the deque's own.
    bytes += pkt->size;
    av_packet_free(&pkt);
    return true;
  });
  return bytes;
}

void PacketQueue::ClearLocked() {
  for (AVPacket* pkt : packets_) av_packet_free(&pkt);
  packets_.clear();
}

void PacketQueue::Wake() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  ready_.notify_all();
}

bool PacketQueue::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate ignores spurious wake-ups and returns at once if the flag is already set; it
  // does not clear it.
  return ready_.wait_for(lock, timeout, [this] { return signalled_; });
}

}  // namespace quorvane::capture
