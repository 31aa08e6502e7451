#include "capture/packet_list.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace quorvane::capture {

void CaptureEvent::set() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  cond_.notify_all();
}

void CaptureEvent::reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool CaptureEvent::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cond_.wait_for(lock, timeout, [this] { return signalled_; });
}

bool create_mutex(Tgdi_capture* ctx) {
  ctx->mutex = new (std::nothrow) std::mutex();
  return ctx->mutex != nullptr;
}

bool create_event(Tgdi_capture* ctx) {
  ctx->event = new (std::nothrow) CaptureEvent();
  return ctx->event != nullptr;
}

void destroy_packet_sync(Tgdi_capture* ctx) {
  delete ctx->mutex;
  ctx->mutex = nullptr;
  delete ctx->event;
  ctx->event = nullptr;
}

namespace {

void link_at_tail(Tgdi_capture* ctx, PacketNode* node) {
  PacketNode** tail = &ctx->pktl;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
  ctx->curbufsize += node->pkt.size;
  ctx->event->set();
}

}  // namespace

int append_packet_locked(Tgdi_capture* ctx, int stream_index, int64_t pts, const uint8_t* data, int size) {
  auto* node = static_cast<PacketNode*>(av_mallocz(sizeof(PacketNode)));
  if (!node) {
    stop_with_error(ctx, AVERROR(ENOMEM));
    av_log(ctx->s, AV_LOG_ERROR, "av_mallocz() error\n");
    return AVERROR(ENOMEM);
  }
  if (av_new_packet(&node->pkt, size) < 0) {
    av_free(node);
    stop_with_error(ctx, AVERROR(ENOMEM));
    av_log(ctx->s, AV_LOG_ERROR, "av_new_packet() error\n");
    return AVERROR(ENOMEM);
  }
  node->pkt.stream_index = stream_index;
  node->pkt.pts = pts;
  if (size > 0) std::memcpy(node->pkt.data, data, static_cast<size_t>(size));
  link_at_tail(ctx, node);
  return 0;
}

int append_buffer_locked(Tgdi_capture* ctx, int stream_index, int64_t pts, AVBufferRef* buf, int size) {
  auto* node = static_cast<PacketNode*>(av_mallocz(sizeof(PacketNode)));
  if (!node) {
    av_buffer_unref(&buf);
    stop_with_error(ctx, AVERROR(ENOMEM));
    av_log(ctx->s, AV_LOG_ERROR, "av_mallocz() error\n");
    return AVERROR(ENOMEM);
  }
  // As av_new_packet leaves a packet, with the payload referenced in place.
  node->pkt.dts = AV_NOPTS_VALUE;
  node->pkt.pos = -1;
  node->pkt.time_base = AVRational{0, 1};
  node->pkt.buf = buf;
  node->pkt.data = buf->data;
  node->pkt.size = size;
  node->pkt.stream_index = stream_index;
  node->pkt.pts = pts;
  link_at_tail(ctx, node);
  return 0;
}

int append_packet(Tgdi_capture* ctx, int stream_index, int64_t pts, const uint8_t* data, int size) {
  std::lock_guard lock(*ctx->mutex);
  if (load_flag(ctx->Stoped)) return 1;
  return append_packet_locked(ctx, stream_index, pts, data, size);
}

bool take_head_locked(Tgdi_capture* ctx, AVPacket* pkt) {
  PacketNode* head = ctx->pktl;
  if (!head) return false;
  // A plain copy of every field: the caller now owns the payload reference.
  *pkt = head->pkt;
  ctx->pktl = head->next;
  av_free(head);
  ctx->curbufsize -= pkt->size;
  return true;
}

void free_packet_list(Tgdi_capture* ctx) {
  PacketNode* node = ctx->pktl;
  while (node) {
    PacketNode* next = node->next;
    av_packet_unref(&node->pkt);
    av_free(node);
    node = next;
  }
  ctx->pktl = nullptr;
}

}  // namespace quorvane::capture
