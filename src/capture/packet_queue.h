#pragma once
// The packets of one capture input on their way from its producer threads
// (the screen thread, the sound reader, the camera reader) to its reader
// (read_packet): a FIFO of owned packets under one mutex, with a wake-up
// that stays set from a push until the reader resets it. Shared by the
// "gdicapture" and "dshow" inputs.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

extern "C" {
#include <libavcodec/packet.h>
}

namespace quorvane::capture {

class PacketQueue {
 public:
  PacketQueue() = default;
  // Frees the packets still queued.
  ~PacketQueue();
  PacketQueue(const PacketQueue&) = delete;
  PacketQueue& operator=(const PacketQueue&) = delete;

  // The lock over the queue. A producer that checks more of the capture's
  // state under the same lock takes it itself and calls the *Locked members.
  std::mutex& mutex() { return mutex_; }

  // Appends `pkt` (the queue owns it from now on) and wakes the reader.
  void PushLocked(AVPacket* pkt);
  // Moves the head packet's fields into `out` (which must be empty) and
  // frees the emptied shell. False when the queue is empty.
  bool PopLocked(AVPacket* out);
  bool EmptyLocked() const { return packets_.empty(); }
  size_t SizeLocked() const { return packets_.size(); }
  // Frees every queued packet.
  void ClearLocked();
  // Frees the queued packets `drop` picks (asked of each, oldest first);
  // returns the bytes of payload freed.
  int64_t RemoveLocked(const std::function<bool(const AVPacket&)>& drop);

  // Wakes the reader without a packet (an end, an error); takes the lock.
  void Wake();
  // The same, under the name of the event the sound side sets.
  void set() { Wake(); }
  // Called by the reader, with the lock held, once it has taken what it
  // found: the next wait sleeps until the next push or wake-up.
  void ResetLocked() { signalled_ = false; }
  // Waits up to `timeout` for a push or a wake-up since the last reset;
  // true when one came.
  bool WaitFor(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<AVPacket*> packets_;
  bool signalled_ = false;
};

}  // namespace quorvane::capture
