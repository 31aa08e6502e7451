#pragma once
// The packet list shared by the producers of one capture (the screen thread
// and the sound reader) and its consumer (read_packet): a FIFO of PacketNode
// guarded by ctx->mutex, with a manual-reset event that announces appends.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "capture/gdi_capture_context.h"

namespace quorvane::capture {

// A manual-reset event: stays signalled from set() until reset().
class CaptureEvent {
 public:
  void set();
  void reset();
  // True when signalled within `timeout`.
  bool wait_for(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool signalled_ = false;
};

// Creates ctx->mutex and ctx->event; false when either cannot be made (the
// caller logs and fails). destroy_packet_sync frees them and clears the fields;
// safe on a context where they were never made.
bool create_mutex(Tgdi_capture* ctx);
bool create_event(Tgdi_capture* ctx);
void destroy_packet_sync(Tgdi_capture* ctx);

// Links a new packet at the tail of ctx->pktl. The caller holds ctx->mutex and
// has checked ctx->Stoped. Allocates the node and a payload of `size` bytes,
// copies `data` into it, sets stream index and pts (nothing else), links the
// node, adds `size` to curbufsize and sets the event.
// Returns 0, or AVERROR(ENOMEM) after logging "av_mallocz() error\n" or
// "av_new_packet() error\n" and ending the capture with that error; nothing
// half-built is left behind.
int append_packet_locked(Tgdi_capture* ctx, int stream_index, int64_t pts, const uint8_t* data, int size);

// As append_packet_locked, but the packet takes over `buf` (one reference,
// which the caller hands over whatever the outcome) as its payload, without a
// copy: `size` bytes of picture followed by AV_INPUT_BUFFER_PADDING_SIZE
// zero bytes.
int append_buffer_locked(Tgdi_capture* ctx, int stream_index, int64_t pts, AVBufferRef* buf, int size);

// The whole producer step: takes ctx->mutex, skips when the capture has
// stopped (returns 1), else appends as above (0 or AVERROR(ENOMEM)).
int append_packet(Tgdi_capture* ctx, int stream_index, int64_t pts, const uint8_t* data, int size);

// Takes the head packet into *pkt (ownership moves to the caller) and
// subtracts its size from curbufsize. The caller holds ctx->mutex.
// False when the list is empty.
bool take_head_locked(Tgdi_capture* ctx, AVPacket* pkt);

// Unreferences and frees every node still in the list; pktl becomes null.
void free_packet_list(Tgdi_capture* ctx);

}  // namespace quorvane::capture
