/*
 * Builds packets from picture or sound data and keeps the queue and its byte count in step.
 * Producers either have their data copied or hand over a buffer reference, and both ways meet in
 * one step that counts the bytes and queues the packet. The reader's take undoes that count, so
 * both sides must work under the queue's lock for curbufsize to match what is queued.
 */
#include "capture/packet_list.h"

#include <algorithm>
#include <cstring>

#include "capture/capture_state.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace quorvane::capture {

namespace {

AVPacket* alloc_packet_or_fail(Tgdi_capture* ctx) {
  AVPacket* pkt = av_packet_alloc();
  if (!pkt) {
    stop_with_error(ctx, AVERROR(ENOMEM));
    av_log(ctx->s, AV_LOG_ERROR, "av_mallocz() error\n");
  }
  return pkt;
}

// The size is counted before the push, because the queue owns the packet afterwards.
void queue_locked(Tgdi_capture* ctx, AVPacket* pkt) {
  ctx->curbufsize += pkt->size;
  ctx->state->event.PushLocked(pkt);
}

}  // namespace

int append_packet_locked(Tgdi_capture* ctx, int stream_index, int64_t pts, const uint8_t* data, int size) {
  AVPacket* pkt = alloc_packet_or_fail(ctx);
  if (!pkt) return AVERROR(ENOMEM);
  if (av_new_packet(pkt, size) < 0) {
    av_packet_free(&pkt);
    stop_with_error(ctx, AVERROR(ENOMEM));
    av_log(ctx->s, AV_LOG_ERROR, "av_new_packet() error\n");
    return AVERROR(ENOMEM);
  }
  pkt->stream_index = stream_index;
  pkt->pts = pts;
  // A repeated frame comes with null data and size 0, and memcpy must not be given a null pointer.
  if (size > 0) std::memcpy(pkt->data, data, static_cast<size_t>(size));
  queue_locked(ctx, pkt);
  return 0;
}

int append_buffer_locked(Tgdi_capture* ctx, int stream_index, int64_t pts, AVBufferRef* buf, int size) {
  AVPacket* pkt = alloc_packet_or_fail(ctx);
  if (!pkt) {
    // Dropping the reference runs the buffer's free callback, which for a lent frame returns it to
    // its pool.
    av_buffer_unref(&buf);
    return AVERROR(ENOMEM);
  }
  // As av_new_packet leaves a packet, with the payload referenced in place.
  pkt->buf = buf;
  pkt->data = buf->data;
  pkt->size = size;
  pkt->stream_index = stream_index;
  pkt->pts = pts;
  queue_locked(ctx, pkt);
  return 0;
}

int append_packet(Tgdi_capture* ctx, int stream_index, int64_t pts, const uint8_t* data, int size) {
  std::lock_guard lock(ctx->state->mutex());
  // Stopped is tested under the same lock as the append, so the two form one step for other
  // holders of the lock.
  if (load_flag(ctx->Stopped)) return 1;
  return append_packet_locked(ctx, stream_index, pts, data, size);
}

bool take_head_locked(Tgdi_capture* ctx, AVPacket* pkt) {
  if (!ctx->state->event.PopLocked(pkt)) return false;
  // The fields have been moved into `pkt` by now, so its size is that of the packet taken.
  ctx->curbufsize -= pkt->size;
  if (pkt->stream_index == ctx->screen_st_idx)
    ctx->state->taken_frame_pts = std::max(ctx->state->taken_frame_pts, pkt->pts);
  return true;
}

}  // namespace quorvane::capture
