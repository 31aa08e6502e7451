/*
 * Connects to a screen cast's PipeWire node and keeps a copy of its newest picture and pointer for
 * readers on other threads. Open builds loop, context, core, registry and stream in that order,
 * and the stream then calls back on the loop thread: first with a format, answered by OnFormat
 * with the buffer layout wanted, then with buffers, which OnProcess copies. OnProcess fills back_
 * without the lock and swaps it with front_ under mutex_, which also guards the pointer, the
 * negotiated size and the end state. Stream errors, disconnection, a lost core and removal of the
 * node all lead to End, which wakes WaitFor.
 */
#include "platform/wayland/pipewire_frames.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

// The SPA pod builders and hook helpers are C macros with compound literals
// and statement expressions, which pedantic C++ warns about wherever they
// are used in this file.
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

namespace quorvane::platform {

// PipeWire's add_listener calls keep pointers to these records and do not copy them, so they must
// stay at a fixed address until the stream, registry and core are gone. As a member, hooks_ is
// freed after the destructor's body has destroyed those objects.
struct PipeWireFrames::Hooks {
  spa_hook registry{};
  pw_registry_events registry_events{};
  spa_hook core{};
  spa_hook stream{};
  pw_core_events core_events{};
  pw_stream_events stream_events{};
};

namespace {

// call_once lets several threads open streams at the same time while pw_init runs a single time.
void InitPipeWireOnce() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

PipeWireFrames* Self(void* data) { return static_cast<PipeWireFrames*>(data); }

void on_state_changed(void* data, pw_stream_state, pw_stream_state state, const char* error) {
  Self(data)->OnStateChanged(state, error);
}

void on_param_changed(void* data, uint32_t id, const spa_pod* param);

void on_process(void* data) { Self(data)->OnProcess(); }

void on_global_remove(void* data, uint32_t id) { Self(data)->OnGlobalRemoved(id); }

void on_core_error(void* data, uint32_t id, int, int res, const char* message) {
  // Errors on the core itself mean the connection is gone (the portal
  // closed it, or PipeWire stopped).
  if (id == PW_ID_CORE && res == -EPIPE) Self(data)->OnCoreError(message);
}

// The formats we take: 32-bit RGB in either byte order, any size, any rate.
const spa_pod* BuildFormat(spa_pod_builder* b, int fps) {
  spa_rectangle size_def{1280, 720};
  spa_rectangle size_min{1, 1};
  spa_rectangle size_max{16384, 16384};
  // A frame rate of 0 or less becomes 1/1. This is just the preferred value: the range below
  // accepts others, and its minimum of 0/1 also admits a source that declares a variable rate.
  spa_fraction rate_def{static_cast<uint32_t>(std::max(fps, 1)), 1};
  spa_fraction rate_min{0, 1};
  spa_fraction rate_max{1000, 1};
  // The pod is written into the builder's buffer, so the result is valid as long as the caller's
  // buffer is. In the format choice the first value is the default and the rest are the
  // alternatives, which is why BGRx stands twice and the count is 5 for four formats.
  return static_cast<const spa_pod*>(spa_pod_builder_add_object(
      b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                             SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size_def, &size_min, &size_max),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate_def, &rate_min, &rate_max)));
}

bool SwapsRedBlue(uint32_t format) {
  return format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA;
}

// Room for the pointer metadata with a bitmap of w x h pixels.
constexpr int PointerMetaSize(int w, int h) {
  // For 64 x 64 the pixels take 64 * 64 * 4 = 16384 bytes, on top of the two headers.
  return static_cast<int>(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + w * h * 4;
}

// Formats outside these four give nullopt, on which UpdatePointer keeps the picture it already
// has.
std::optional<PointerBitmapFormat> PointerFormatOf(uint32_t spa_format) {
  switch (spa_format) {
    case SPA_VIDEO_FORMAT_RGBA:
      return PointerBitmapFormat::RGBA;
    case SPA_VIDEO_FORMAT_BGRA:
      return PointerBitmapFormat::BGRA;
    case SPA_VIDEO_FORMAT_ARGB:
      return PointerBitmapFormat::ARGB;
    case SPA_VIDEO_FORMAT_ABGR:
      return PointerBitmapFormat::ABGR;
    default:
      return std::nullopt;
  }
}

}  // namespace

bool PointerFromBitmap(PointerBitmapFormat format, int width, int height, int stride, const uint8_t* pixels,
                       int xhot, int yhot, CursorImage* out) {
  // Checked before anything is written, so a rejected bitmap leaves the caller's image whole.
  if (width <= 0 || height <= 0 || stride < width * 4 || !pixels) return false;
  // Where red, green, blue and alpha sit in a pixel's four bytes.
  int r = 0, g = 1, b = 2, a = 3;
  switch (format) {
    case PointerBitmapFormat::RGBA:
      break;
    case PointerBitmapFormat::BGRA:
      r = 2, g = 1, b = 0, a = 3;
      break;
    case PointerBitmapFormat::ARGB:
      r = 1, g = 2, b = 3, a = 0;
      break;
    case PointerBitmapFormat::ABGR:
      r = 3, g = 2, b = 1, a = 0;
      break;
  }
  out->width = width;
  out->height = height;
  out->xhot = xhot;
  out->yhot = yhot;
  out->argb.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x, in += 4) {
      // The channels are picked by byte position, so the result does not depend on the machine's
      // byte order. BGRA bytes 10 20 30 FF (hex) give the value FF302010.
      const uint32_t alpha = in[a];
      // Premultiplies with rounding: c = 255 and alpha = 128 give (32640 + 127) / 255 = 128. A
      // channel cannot come out above its alpha, which premultiplied pixels require.
      auto pre = [alpha](uint32_t c) { return (c * alpha + 127) / 255; };
      out->argb[static_cast<size_t>(y) * width + x] =
          (alpha << 24) | (pre(in[r]) << 16) | (pre(in[g]) << 8) | pre(in[b]);
    }
  }
  return true;
}

// On each failure the unique_ptr destroys the half-built object, and the destructor skips whatever
// is still null. New steps can therefore return early too, as long as they settle the fd and the
// loop lock first.
std::unique_ptr<PipeWireFrames> PipeWireFrames::Open(const PipeWireTarget& target, std::string* error) {
  InitPipeWireOnce();
  std::unique_ptr<PipeWireFrames> frames(new PipeWireFrames());
  frames->hooks_ = std::make_unique<Hooks>();
  Hooks& hooks = *frames->hooks_;
  hooks.core_events.version = PW_VERSION_CORE_EVENTS;
  hooks.core_events.error = on_core_error;
  hooks.stream_events.version = PW_VERSION_STREAM_EVENTS;
  hooks.stream_events.state_changed = on_state_changed;
  hooks.stream_events.param_changed = on_param_changed;
  hooks.stream_events.process = on_process;
  hooks.registry_events.version = PW_VERSION_REGISTRY_EVENTS;
  hooks.registry_events.global_remove = on_global_remove;
  frames->node_id_ = target.node_id;

  frames->loop_ = pw_thread_loop_new("quorvane-pipewire", nullptr);
  if (!frames->loop_) {
    // Until pw_context_connect_fd is reached the fd is still ours to close; a negative one means
    // none was given.
    if (target.fd >= 0) close(target.fd);
    *error = "cannot make the PipeWire loop";
    return nullptr;
  }
  frames->context_ = pw_context_new(pw_thread_loop_get_loop(frames->loop_), nullptr, 0);
  if (!frames->context_) {
    if (target.fd >= 0) close(target.fd);
    *error = "cannot make the PipeWire context";
    return nullptr;
  }
  if (pw_thread_loop_start(frames->loop_) < 0) {
    if (target.fd >= 0) close(target.fd);
    *error = "cannot start the PipeWire loop";
    return nullptr;
  }

  // The loop thread already runs. Holding its lock from here until the stream is connected keeps
  // it from dispatching events while the listeners and stream_ are still being set up.
  pw_thread_loop_lock(frames->loop_);
  // pw_context_connect_fd owns the fd from here on, also when it fails.
  frames->core_ = pw_context_connect_fd(frames->context_, target.fd, nullptr, 0);
  if (!frames->core_) {
    // The lock has to be released before returning, because the destructor stops and joins the
    // loop thread, which could not finish while we hold it.
    pw_thread_loop_unlock(frames->loop_);
    *error = std::string("cannot connect to the screen cast's PipeWire remote: ") + strerror(errno);
    return nullptr;
  }
  pw_core_add_listener(frames->core_, &hooks.core, &hooks.core_events, frames.get());
  frames->registry_ = pw_core_get_registry(frames->core_, PW_VERSION_REGISTRY, 0);
  // A missing registry is tolerated: frames still flow, but OnGlobalRemoved is then not called.
  if (frames->registry_) {
    pw_registry_add_listener(frames->registry_, &hooks.registry, &hooks.registry_events, frames.get());
  }

  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                           PW_KEY_MEDIA_ROLE, "Screen", nullptr);
  uint32_t target_id = target.node_id;
  // Node ids can be reused after a node goes away, while serials are not, so a known serial is the
  // surer target. It travels as a stream property, and the id argument then has to be PW_ID_ANY.
  if (target.serial) {
    pw_properties_setf(props, PW_KEY_TARGET_OBJECT, "%llu", static_cast<unsigned long long>(*target.serial));
    target_id = PW_ID_ANY;
  }
  // pw_stream_new takes over props, also when it fails, so they are not freed here.
  frames->stream_ = pw_stream_new(frames->core_, "quorvane-screen", props);
  if (!frames->stream_) {
    pw_thread_loop_unlock(frames->loop_);
    *error = "cannot make the PipeWire stream";
    return nullptr;
  }
  pw_stream_add_listener(frames->stream_, &hooks.stream, &hooks.stream_events, frames.get());

  // Backs the format pod, so it must stay in scope until pw_stream_connect has returned.
  uint8_t buffer[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* params[1] = {BuildFormat(&b, target.preferred_fps)};
  // MAP_BUFFERS has PipeWire map the shared memory, which gives OnProcess its data pointer.
  // PW_STREAM_FLAG_RT_PROCESS is left out on purpose of threading: process then runs on the loop
  // thread like the other callbacks, and the loop-thread fields need no lock.
  const int res = pw_stream_connect(
      frames->stream_, PW_DIRECTION_INPUT, target_id,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  pw_thread_loop_unlock(frames->loop_);
  if (res < 0) {
    *error = std::string("cannot connect the PipeWire stream: ") + strerror(-res);
    return nullptr;
  }
  return frames;
}

PipeWireFrames::~PipeWireFrames() {
  // With the loop thread stopped (and joined) nothing runs the callbacks.
  if (loop_) pw_thread_loop_stop(loop_);
  // Released from the users down to what they use: stream and registry live on the core, the core
  // on the context, the context on the loop.
  if (stream_) pw_stream_destroy(stream_);
  if (registry_) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
  if (core_) pw_core_disconnect(core_);
  if (context_) pw_context_destroy(context_);
  if (loop_) pw_thread_loop_destroy(loop_);
}

bool PipeWireFrames::WaitFor(bool picture, int timeout_ms, std::string* error) {
  std::unique_lock lock(mutex_);
  // Both conditions stay true once met, so a call after the event returns at once.
  auto arrived = [&] { return picture ? sequence_ > 0 : negotiated_width_ > 0; };
  changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return arrived() || ended_; });
  // Tested before ended_, so a picture that came before the stream ended still counts as success.
  if (arrived()) return true;
  if (ended_) {
    *error = "the screen cast ended: " + ended_reason_;
  } else {
    *error =
        picture ? "the screen cast sent no picture" : "the screen cast did not agree on a picture format";
  }
  return false;
}

void PipeWireFrames::FormatSize(int* width, int* height) const {
  std::lock_guard lock(mutex_);
  *width = negotiated_width_;
  *height = negotiated_height_;
}

// The lock is held for the whole copy, so the rows all come from one picture and the returned
// number belongs to it. OnProcess waits at its swap meanwhile.
uint64_t PipeWireFrames::CopyNewest(uint8_t* dest, int stride, int width, int height, int x, int y) const {
  std::lock_guard lock(mutex_);
  if (sequence_ == 0) return 0;
  // The rows and columns of the request that the picture covers.
  const int x0 = std::clamp(-x, 0, width);
  // With x = -10, width = 100 and a picture 50 wide, x0 is 10 and x1 is 60: columns 10 to 59 come
  // from the picture and the rest are black. The lower bound x0 keeps the span from turning
  // negative when the request lies wholly beside the picture.
  const int x1 = std::clamp(front_width_ - x, x0, width);
  for (int row = 0; row < height; ++row) {
    uint8_t* out = dest + static_cast<size_t>(row) * stride;
    const int src_row = y + row;
    if (src_row < 0 || src_row >= front_height_ || x1 <= x0) {
      std::memset(out, 0, static_cast<size_t>(width) * 4);
      continue;
    }
    // x + x0 is the first source column: 0 for x = -10 (x0 = 10), 5 for x = 5 (x0 = 0).
    const uint8_t* in = front_.data() + (static_cast<size_t>(src_row) * front_width_ + (x + x0)) * 4;
    if (x0 > 0) std::memset(out, 0, static_cast<size_t>(x0) * 4);
    std::memcpy(out + static_cast<size_t>(x0) * 4, in, static_cast<size_t>(x1 - x0) * 4);
    if (x1 < width) std::memset(out + static_cast<size_t>(x1) * 4, 0, static_cast<size_t>(width - x1) * 4);
  }
  return sequence_;
}

bool PipeWireFrames::CopyPointer(CursorImage* image, uint64_t* serial, int* x, int* y) const {
  std::lock_guard lock(mutex_);
  // The width is still 0 while a place has been told but no picture has arrived.
  if (!pointer_visible_ || pointer_.width <= 0) return false;
  // The first picture gets serial 1, so a caller that starts with 0 receives it. The place is
  // written on every successful call, as it changes without the serial.
  if (*serial != pointer_serial_) {
    *image = pointer_;
    *serial = pointer_serial_;
  }
  *x = pointer_x_ - pointer_.xhot;
  *y = pointer_y_ - pointer_.yhot;
  return true;
}

// Runs on the loop thread for each buffer OnProcess takes, with or without a picture. The place
// and the bitmap are handled apart: a bitmap that fails a check below leaves the older picture in
// use at the new place.
void PipeWireFrames::UpdatePointer(spa_buffer* buf, int cx, int cy) {
  const spa_meta* meta = spa_buffer_find_meta(buf, SPA_META_Cursor);
  if (!meta || meta->size < sizeof(spa_meta_cursor)) return;
  const auto* cursor = static_cast<const spa_meta_cursor*>(meta->data);
  // Id 0: nothing new about the pointer in this buffer.
  if (!spa_meta_cursor_is_valid(cursor)) return;
  std::lock_guard lock(mutex_);
  pointer_visible_ = true;
  // The metadata counts from the corner of the uncropped frame, readers from the cropped picture:
  // 150 with a crop starting at 100 becomes 50.
  pointer_x_ = cursor->position.x - cx;
  pointer_y_ = cursor->position.y - cy;
  // An offset inside the cursor header, such as 0, means that no bitmap comes with this buffer.
  // The second test makes sure the bitmap header lies within the metadata before it is read.
  if (cursor->bitmap_offset < sizeof(spa_meta_cursor) ||
      cursor->bitmap_offset + sizeof(spa_meta_bitmap) > meta->size) {
    return;  // the place only: the picture stays
  }
  const auto* bitmap = static_cast<const spa_meta_bitmap*>(SPA_PTROFF(cursor, cursor->bitmap_offset, void));
  const int w = static_cast<int>(bitmap->size.width);
  const int h = static_cast<int>(bitmap->size.height);
  if (w <= 0 || h <= 0) {
    pointer_visible_ = false;  // an empty picture: the pointer is hidden
    return;
  }
  const std::optional<PointerBitmapFormat> format = PointerFormatOf(bitmap->format);
  // A stride of 0 or less is taken as tightly packed rows.
  const size_t stride = bitmap->stride > 0 ? static_cast<size_t>(bitmap->stride) : static_cast<size_t>(w) * 4;
  // Where the last row ends, counted from the start of the metadata. A 24 x 24 bitmap with stride
  // 96 needs 2304 bytes after its pixel offset, and all of them must lie within meta->size.
  const size_t end = cursor->bitmap_offset + bitmap->offset + stride * static_cast<size_t>(h);
  if (!format || bitmap->offset < sizeof(spa_meta_bitmap) || end > meta->size) return;
  const auto* pixels = static_cast<const uint8_t*>(SPA_PTROFF(bitmap, bitmap->offset, void));
  if (PointerFromBitmap(*format, w, h, static_cast<int>(stride), pixels, cursor->hotspot.x, cursor->hotspot.y,
                        &pointer_)) {
    // Raised only after a successful conversion; this is what makes CopyPointer hand out the image
    // again.
    ++pointer_serial_;
  }
}

bool PipeWireFrames::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::string PipeWireFrames::ended_reason() const {
  std::lock_guard lock(mutex_);
  return ended_reason_;
}

// The first reason wins. One ending can raise several events, such as the node's removal followed
// by a disconnect, and the later ones must not replace the message.
void PipeWireFrames::End(const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    ended_reason_ = reason;
  }
  changed_.notify_all();
}

// Other states, paused among them, are not an end, since the stream can resume from them.
void PipeWireFrames::OnStateChanged(int state, const char* message) {
  if (state == PW_STREAM_STATE_ERROR) {
    End(message && *message ? message : "PipeWire stream error");
  } else if (state == PW_STREAM_STATE_UNCONNECTED) {
    End("the screen cast's stream was disconnected");
  }
}

void PipeWireFrames::OnCoreError(const char* message) {
  End(std::string("the PipeWire connection was closed") +
      (message && *message ? std::string(": ") + message : ""));
}

void PipeWireFrames::OnGlobalRemoved(uint32_t id) {
  // Compared by id even when Open aimed at a serial, so the target's node_id has to name the node
  // in both cases.
  if (id == node_id_) End("the screen cast's stream was removed (the desktop ended the screen cast)");
}

// Runs again whenever the format changes. The size is kept twice: format_width_ and format_height_
// for OnProcess without a lock, and the negotiated pair under mutex_ for readers. front_ keeps its
// own size until the next picture, so CopyNewest stays consistent in between.
void PipeWireFrames::OnFormat(uint32_t format, int width, int height) {
  format_ = format;
  format_width_ = width;
  format_height_ = height;
  {
    std::lock_guard lock(mutex_);
    negotiated_width_ = width;
    negotiated_height_ = height;
  }
  changed_.notify_all();

  // Shared-memory buffers only, with header, crop and damage metadata.
  uint8_t buffer[2048];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* params[5];
  // Asks for 8 buffers and accepts 2 to 16. The data types are a bit mask; other kinds, such as
  // DMA-BUF, are left out because OnProcess reads the pixels with the CPU.
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(8, 2, 16), SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
  params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
      SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
  params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
      SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
  params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
      SPA_PARAM_META_size,
      SPA_POD_CHOICE_RANGE_Int(sizeof(spa_meta_region) * 16, sizeof(spa_meta_region),
                               sizeof(spa_meta_region) * 16)));
  // Prefers room for a 64 x 64 pointer and accepts room for 1 x 1 up to 256 x 256.
  params[4] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
      SPA_PARAM_META_size,
      SPA_POD_CHOICE_RANGE_Int(PointerMetaSize(64, 64), PointerMetaSize(1, 1), PointerMetaSize(256, 256))));
  pw_stream_update_params(stream_, params, 5);
}

namespace {

void on_param_changed(void* data, uint32_t id, const spa_pod* param) {
  // A null param means the format was cleared. It is ignored, so the last known size stays.
  if (id != SPA_PARAM_Format || !param) return;
  uint32_t media_type = 0;
  uint32_t media_subtype = 0;
  if (spa_format_parse(param, &media_type, &media_subtype) < 0) return;
  if (media_type != SPA_MEDIA_TYPE_video || media_subtype != SPA_MEDIA_SUBTYPE_raw) return;
  spa_video_info_raw info{};
  if (spa_format_video_raw_parse(param, &info) < 0) return;
  Self(data)->OnFormat(info.format, static_cast<int>(info.size.width), static_cast<int>(info.size.height));
}

}  // namespace

// Takes the newest waiting buffer, updates the pointer from it, and copies its picture if it has
// one. Each dequeued buffer has to be queued again on every path out, or the stream runs out of
// buffers.
void PipeWireFrames::OnProcess() {
  // Only the newest waiting buffer matters; older ones go straight back.
  pw_buffer* newest = nullptr;
  while (pw_buffer* next = pw_stream_dequeue_buffer(stream_)) {
    if (newest) pw_stream_queue_buffer(stream_, newest);
    newest = next;
  }
  if (!newest) return;
  spa_buffer* buf = newest->buffer;
  // The pointer may move with no new picture (a buffer without data).
  UpdatePointer(buf, crop_x_, crop_y_);
  const auto* header = static_cast<const spa_meta_header*>(
      spa_buffer_find_meta_data(buf, SPA_META_Header, sizeof(spa_meta_header)));
  const spa_data& d = buf->datas[0];
  const bool usable = buf->n_datas > 0 && d.data && d.chunk && d.chunk->size > 0 &&
                      (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) == 0 &&
                      !(header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED)) && format_width_ > 0 &&
                      format_height_ > 0;
  // Covers empty and corrupted chunks. front_ and sequence_ stay as they are, so readers keep the
  // last good picture.
  if (!usable) {
    pw_stream_queue_buffer(stream_, newest);
    return;
  }

  int cx = 0;
  int cy = 0;
  int cw = format_width_;
  int ch = format_height_;
  const auto* crop = static_cast<const spa_meta_region*>(
      spa_buffer_find_meta_data(buf, SPA_META_VideoCrop, sizeof(spa_meta_region)));
  if (crop && spa_meta_region_is_valid(crop)) {
    // The crop is cut to the frame: in 1920 x 1080, a crop at (100, 50) of 1900 x 1000 gives cw =
    // min(1900, 1820) = 1820 and ch = min(1000, 1030) = 1000.
    cx = std::clamp(crop->region.position.x, 0, format_width_);
    cy = std::clamp(crop->region.position.y, 0, format_height_);
    cw = std::min(static_cast<int>(crop->region.size.width), format_width_ - cx);
    ch = std::min(static_cast<int>(crop->region.size.height), format_height_ - cy);
  }
  // Remembered for later buffers that move the pointer without bringing a picture.
  crop_x_ = cx;
  crop_y_ = cy;
  const int stride = d.chunk->stride > 0 ? d.chunk->stride : format_width_ * 4;
  // The offset is taken modulo the buffer size, so an offset equal to maxsize becomes 0. The max
  // with 1 avoids a division by zero.
  const size_t offset = d.chunk->offset % std::max<uint32_t>(d.maxsize, 1);
  const auto* base = static_cast<const uint8_t*>(d.data) + offset;
  // With maxsize 8294400, offset 0 and stride 7680 there are 1080 whole rows; a crop starting at
  // row 50 leaves 1030 of them.
  const size_t available = d.maxsize - offset;
  // Rows the buffer really holds.
  ch = std::min<int>(ch, static_cast<int>((available / static_cast<size_t>(stride))) - cy);
  if (cw <= 0 || ch <= 0) {
    pw_stream_queue_buffer(stream_, newest);
    return;
  }

  // After a swap back_ holds the storage of the former front_, so pictures of a constant size
  // reuse the same two allocations.
  back_.resize(static_cast<size_t>(cw) * ch * 4);
  const bool swap = SwapsRedBlue(format_);
  for (int row = 0; row < ch; ++row) {
    const uint8_t* in = base + static_cast<size_t>(cy + row) * stride + static_cast<size_t>(cx) * 4;
    uint8_t* out = back_.data() + static_cast<size_t>(row) * cw * 4;
    // The kept picture is in BGRA order, so BGRx and BGRA rows are copied whole while the RGB
    // orders have bytes 0 and 2 exchanged.
    if (!swap) {
      std::memcpy(out, in, static_cast<size_t>(cw) * 4);
    } else {
      for (int col = 0; col < cw; ++col) {
        out[col * 4 + 0] = in[col * 4 + 2];
        out[col * 4 + 1] = in[col * 4 + 1];
        out[col * 4 + 2] = in[col * 4 + 0];
        out[col * 4 + 3] = in[col * 4 + 3];
      }
    }
  }
  // Given back only after the copy, since the source may write into the buffer again from here on.
  pw_stream_queue_buffer(stream_, newest);

  {
    std::lock_guard lock(mutex_);
    // Swapping exchanges the storage without copying pixels, so the lock is held briefly. Picture,
    // size and number change together, which CopyNewest relies on.
    front_.swap(back_);
    front_width_ = cw;
    front_height_ = ch;
    ++sequence_;
  }
  changed_.notify_all();
}

}  // namespace quorvane::platform
