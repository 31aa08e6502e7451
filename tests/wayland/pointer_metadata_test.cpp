// The pointer sent as metadata of a screen cast's buffers, the way a portal
// does with cursor_mode metadata (the test desktop's portal only draws it
// into the picture): a small PipeWire video source of our own sends grey
// pictures with a pointer bitmap and place, and the stream reader must give
// the pointer at the place less its hotspot, follow a move that comes
// without a new bitmap, and hide it on an empty bitmap. Runs in the Wayland
// test desktop (its PipeWire).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include "platform/wayland/pipewire_frames.h"
#include "wayland/wayland_desktop.h"

using quorvane::platform::CursorImage;
using quorvane::platform::PipeWireFrames;
using quorvane::platform::PipeWireTarget;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kPointer = 4;  // the bitmap's side
// Room for the cursor header, the bitmap header and 4 * 4 pixels of 4 bytes, 64 bytes in all.
// OnProcess writes these three one after the other.
constexpr int kMetaSize =
    static_cast<int>(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + kPointer * kPointer * 4;

// What the source puts into its next buffers (set by the test thread).
struct PointerPlan {
  // Atomic because the test changes the plan while OnProcess reads it on another thread.
  std::atomic<int> x{20};
  std::atomic<int> y{10};
  std::atomic<bool> with_bitmap{true};
  std::atomic<bool> hidden{false};
};

// A video source node driving itself at about 30 pictures a second.
class PointerSource {
 public:
  // The loop thread is already running when the stream is set up, so all of it happens under the
  // loop's lock. If the connection fails, stream_ stays null and node_id() keeps returning 0,
  // which the test reports as a missing node.
  explicit PointerSource(PointerPlan& plan) : plan_(plan) {
    pw_init(nullptr, nullptr);
    loop_ = pw_thread_loop_new("pointer-source", nullptr);
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
    pw_thread_loop_start(loop_);
    pw_thread_loop_lock(loop_);
    core_ = pw_context_connect(context_, nullptr, 0);
    if (core_) {
      events_.version = PW_VERSION_STREAM_EVENTS;
      events_.param_changed = [](void* data, uint32_t id, const spa_pod* param) {
        if (id == SPA_PARAM_Format && param) static_cast<PointerSource*>(data)->OnFormat();
      };
      events_.process = [](void* data) { static_cast<PointerSource*>(data)->OnProcess(); };
      stream_ = pw_stream_new(core_, "quorvane-pointer-source",
                              pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", nullptr));
      // PipeWire keeps pointers to the hook and the event table while the listener is attached, so
      // both are members and not locals.
      pw_stream_add_listener(stream_, &hook_, &events_, this);
      uint8_t buffer[1024];
      spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
      spa_rectangle size{kWidth, kHeight};
      spa_fraction rate{30, 1};
      // One fixed format with no choices, so whoever connects gets exactly 64 x 48 BGRx.
      const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
          &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
          SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
          SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size,
          SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)))};
      // As a driver the stream sets the pace of its graph, which the timer below does by
      // triggering it. Mapped buffers give OnProcess a plain pointer to the pixels.
      pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                        static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
                        params, 1);
      timer_ = pw_loop_add_timer(
          pw_thread_loop_get_loop(loop_),
          [](void* data, uint64_t) {
            auto* self = static_cast<PointerSource*>(data);
            // The timer ticks from the start, but there is nothing to trigger until a reader has
            // linked and the stream is streaming.
            if (pw_stream_get_state(self->stream_, nullptr) == PW_STREAM_STATE_STREAMING) {
              pw_stream_trigger_process(self->stream_);
            }
          },
          this);
      // 33 ms for both the first delay and the interval, about 30 pictures a second.
      timespec period{0, 33'000'000};
      pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer_, &period, &period, false);
    }
    pw_thread_loop_unlock(loop_);
  }

  ~PointerSource() {
    // Stopping joins the loop thread, so it must be called without the lock held, and no callback
    // runs afterwards. The rest is then released in order of dependence: timer and stream before
    // the core, the core before its context, the loop last.
    pw_thread_loop_stop(loop_);
    if (timer_) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), timer_);
    if (stream_) pw_stream_destroy(stream_);
    if (core_) pw_core_disconnect(core_);
    pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
  }

  // The node's id once it exists (0 before).
  uint32_t node_id() {
    pw_thread_loop_lock(loop_);
    // The id stays invalid until the server has made the node, so callers poll.
    const uint32_t id = stream_ ? pw_stream_get_node_id(stream_) : SPA_ID_INVALID;
    pw_thread_loop_unlock(loop_);
    return id == SPA_ID_INVALID ? 0 : id;
  }

 private:
  void OnFormat() {
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    // Answers the agreed format with the buffers wanted: four, or from two to eight, each a single
    // memfd block of 64 * 48 * 4 = 12288 bytes with a stride of 256. The second parameter asks for
    // cursor metadata; without it the buffers carry none and OnProcess would send no pointer.
    const spa_pod* params[2] = {
        static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
            SPA_PARAM_BUFFERS_size, SPA_POD_Int(kWidth * kHeight * 4), SPA_PARAM_BUFFERS_stride,
            SPA_POD_Int(kWidth * 4), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd))),
        static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size, SPA_POD_Int(kMetaSize)))};
    pw_stream_update_params(stream_, params, 2);
  }

  void OnProcess() {
    pw_buffer* b = pw_stream_dequeue_buffer(stream_);
    // All buffers are still with the reader, so this picture is skipped.
    if (!b) return;
    spa_buffer* buf = b->buffer;
    if (buf->datas[0].data && buf->datas[0].maxsize >= kWidth * kHeight * 4) {
      std::memset(buf->datas[0].data, 0x80, static_cast<size_t>(kWidth) * kHeight * 4);
      buf->datas[0].chunk->offset = 0;
      buf->datas[0].chunk->size = kWidth * kHeight * 4;
      buf->datas[0].chunk->stride = kWidth * 4;
    }
    if (auto* cursor = static_cast<spa_meta_cursor*>(
            spa_buffer_find_meta_data(buf, SPA_META_Cursor, sizeof(spa_meta_cursor)))) {
      // An id of 0 would tell the reader that there is no cursor data.
      cursor->id = 1;
      cursor->flags = 0;
      // The place is that of the hotspot, not of the bitmap's corner: at 20,10 with hotspot 1,2
      // the picture's corner lies at 19,8.
      cursor->position = {plan_.x.load(), plan_.y.load()};
      cursor->hotspot = {1, 2};
      // An offset of 0 says that no bitmap comes along, which is how a mere move is told.
      cursor->bitmap_offset = 0;
      // Hiding needs a bitmap header as well, since its 0 x 0 size is the message; so hidden
      // counts even when with_bitmap is off.
      if (plan_.with_bitmap || plan_.hidden) {
        cursor->bitmap_offset = sizeof(spa_meta_cursor);
        // Each offset counts from the start of its own structure: the bitmap from the cursor
        // header, the pixels from the bitmap header.
        auto* bitmap = SPA_PTROFF(cursor, cursor->bitmap_offset, spa_meta_bitmap);
        bitmap->format = SPA_VIDEO_FORMAT_RGBA;
        bitmap->offset = sizeof(spa_meta_bitmap);
        bitmap->stride = kPointer * 4;
        bitmap->size = plan_.hidden ? spa_rectangle{0, 0} : spa_rectangle{kPointer, kPointer};
        auto* pixels = SPA_PTROFF(bitmap, bitmap->offset, uint8_t);
        for (int i = 0; i < kPointer * kPointer; ++i) {
          const uint8_t red[4] = {255, 0, 0, 255};
          std::memcpy(pixels + i * 4, red, 4);
        }
      }
    }
    // Queued even if nothing was filled in, as a buffer that is kept back would be lost to the
    // stream.
    pw_stream_queue_buffer(stream_, b);
  }

  PointerPlan& plan_;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  spa_source* timer_ = nullptr;
  spa_hook hook_{};
  pw_stream_events events_{};
};

// A connection to the desktop's PipeWire, as the portal would hand over.
int ConnectToPipeWire() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime) return -1;
  const std::string path = std::string(runtime) + "/pipewire-0";
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure starts zeroed and one byte is left over, so the path is terminated even if it
  // had to be cut.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  // The caller owns the descriptor from here on.
  return fd;
}

// Polls `done` for up to ten seconds.
template <class Pred>
bool Eventually(Pred done) {
  // 200 rounds of 50 ms make the ten seconds; the check after the loop covers the last sleep.
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

}  // namespace

TEST(WaylandPointerMetadata, ThePointerComesAtItsPlaceFollowsMovesAndHides) {
  if (!quorvane::testing::InWaylandDesktop()) GTEST_SKIP() << "needs the Wayland test desktop";
  PointerPlan plan;
  PointerSource source(plan);
  // The server gives the node its id some time after the constructor returns, and the target below
  // needs it.
  ASSERT_TRUE(Eventually([&] { return source.node_id() != 0; })) << "the source has no node";
  PipeWireTarget target;
  target.fd = ConnectToPipeWire();
  ASSERT_GE(target.fd, 0) << "no PipeWire in the desktop";
  target.node_id = source.node_id();
  std::string error;
  std::unique_ptr<PipeWireFrames> frames = PipeWireFrames::Open(target, &error);
  ASSERT_NE(frames, nullptr) << error;
  ASSERT_TRUE(frames->WaitFor(true, 10000, &error)) << error;

  CursorImage image;
  uint64_t serial = 0;
  int x = 0;
  int y = 0;
  ASSERT_TRUE(Eventually([&] { return frames->CopyPointer(&image, &serial, &x, &y); })) << "no pointer";
  EXPECT_EQ(x, 20 - 1);
  EXPECT_EQ(y, 10 - 2);
  ASSERT_EQ(image.width, kPointer);
  ASSERT_EQ(image.height, kPointer);
  // The source wrote the bytes 255, 0, 0, 255 as RGBA; as an ARGB number that is 0xFFFF0000.
  EXPECT_EQ(image.argb[0], 0xFFFF0000u) << "opaque red";

  // A move told without a bitmap keeps the picture.
  plan.with_bitmap = false;
  plan.x = 40;
  plan.y = 30;
  // Pictures sent before the move may still arrive, so this polls until x is 40 - 1 = 39; y is
  // then 30 - 2 = 28.
  ASSERT_TRUE(Eventually([&] { return frames->CopyPointer(&image, &serial, &x, &y) && x == 39; }));
  EXPECT_EQ(y, 28);
  EXPECT_EQ(image.width, kPointer);

  // with_bitmap is still off, so from now on the source sends only the empty bitmap, and
  // CopyPointer must come to return false.
  plan.hidden = true;
  EXPECT_TRUE(Eventually([&] { return !frames->CopyPointer(&image, &serial, &x, &y); })) << "still shown";
}
