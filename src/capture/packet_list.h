#pragma once
// The "gdicapture" input's side of its packet queue (capture/packet_queue.h):
// the queue is ctx->state->event, its lock ctx->state->mutex(), and the byte
// count (curbufsize) the real-time buffer's drop rule reads. Producers: the
// screen thread and the sound reader; consumer: read_packet.

#include <cstdint>

#include "capture/gdi_capture_context.h"
#include "capture/packet_queue.h"

namespace quorvane::capture {

// Appends a new packet to the queue. The caller holds the queue's lock and has
// checked ctx->Stopped. Allocates the packet and a payload of `size` bytes,
// copies `data` into it, sets stream index and pts (nothing else), queues
// it, adds `size` to curbufsize and wakes the reader.
// Returns 0, or AVERROR(ENOMEM) after logging "av_mallocz() error\n" or
// "av_new_packet() error\n" and ending the capture with that error; nothing
// half-built is left behind.
int append_packet_locked(Tgdi_capture* ctx, int stream_index, int64_t pts, const uint8_t* data, int size);

// As append_packet_locked, but the packet takes over `buf` (one reference,
// which the caller hands over whatever the outcome) as its payload, without a
// copy: `size` bytes of picture followed by AV_INPUT_BUFFER_PADDING_SIZE
// zero bytes.
int append_buffer_locked(Tgdi_capture* ctx, int stream_index, int64_t pts, AVBufferRef* buf, int size);

// The whole producer step: takes the queue's lock, skips when the capture has
// stopped (returns 1), else appends as above (0 or AVERROR(ENOMEM)).
int append_packet(Tgdi_capture* ctx, int stream_index, int64_t pts, const uint8_t* data, int size);

// Takes the head packet into *pkt (ownership moves to the caller) and
// subtracts its size from curbufsize; a video packet's time stamp goes to
// the state's taken_frame_pts. The caller holds the queue's lock. False when
// the queue is empty.
bool take_head_locked(Tgdi_capture* ctx, AVPacket* pkt);

}  // namespace quorvane::capture
