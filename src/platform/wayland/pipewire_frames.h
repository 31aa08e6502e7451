#pragma once
// The picture of a screen-cast node, read over a PipeWire connection (the
// one the ScreenCast portal hands over). A PipeWire thread loop receives the
// buffers: raw 32-bit video (BGRx, BGRA, RGBx or RGBA) in shared memory
// (MemFd or MemPtr), with header, crop and damage metadata asked for. Each
// new picture is copied, cropped and in BGRA byte order, into a back buffer
// that then becomes the newest frame; readers copy the newest frame out at
// their own pace. A still screen sends nothing, so the newest frame simply
// stays.
//
// The frame size is the negotiated one, in physical pixels. It may change
// while the stream runs (an output mode or scale change); readers then get
// the new picture clipped or padded with black to the size they ask for.
//
// When the portal sends the pointer as metadata of the buffers (its picture
// when it changes, its place with every buffer) rather than in the picture,
// the newest pointer is kept beside the newest picture for the reader to
// draw.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/draw_icon.h"

struct pw_thread_loop;
struct spa_buffer;
struct pw_context;
struct pw_core;
struct pw_stream;
struct pw_registry;

namespace quorvane::platform {

// The byte orders of a pointer bitmap in the stream's metadata (four bytes a
// pixel, alpha not premultiplied), named by their bytes in memory.
enum class PointerBitmapFormat { RGBA, BGRA, ARGB, ABGR };

// The pointer picture of a metadata bitmap: premultiplied ARGB pixels, the
// hotspot given. False (and `out` untouched) for an empty bitmap or a stride
// shorter than a row.
bool PointerFromBitmap(PointerBitmapFormat format, int width, int height, int stride, const uint8_t* pixels,
                       int xhot, int yhot, CursorImage* out);

struct PipeWireTarget {
  int fd = -1;  // the remote's connection; taken over by Open
  uint32_t node_id = 0;
  std::optional<uint64_t> serial;
  int preferred_fps = 30;
};

class PipeWireFrames {
 public:
  // Connects and starts streaming. Null with a message in *error (the fd is
  // closed then as well).
  static std::unique_ptr<PipeWireFrames> Open(const PipeWireTarget& target, std::string* error);
  // Stops the loop thread (joined) and releases the stream.
  ~PipeWireFrames();
  PipeWireFrames(const PipeWireFrames&) = delete;
  PipeWireFrames& operator=(const PipeWireFrames&) = delete;

  // Waits up to `timeout_ms` for the stream's format (its size), or for
  // the first picture when `picture` is set. False with a message when it
  // did not come or the stream ended.
  bool WaitFor(bool picture, int timeout_ms, std::string* error);

  // The negotiated picture size (0 before negotiation).
  void FormatSize(int* width, int* height) const;

  // Copies the area of the newest picture whose top-left is (x, y) into
  // `dest` (BGRA, `width` x `height`, `stride` bytes a row); what lies
  // outside the picture comes out black. Returns the number of the copied
  // picture (1 for the first, growing by one with each new picture), 0 when
  // there is none yet.
  uint64_t CopyNewest(uint8_t* dest, int stride, int width, int height, int x, int y) const;

  // The pointer told by the stream's metadata: where its picture's top-left
  // corner lies in the picture (the hotspot taken off). The picture is copied
  // into *image only when it changed since *serial (which is updated). False
  // when no pointer was told, or it is hidden.
  bool CopyPointer(CursorImage* image, uint64_t* serial, int* x, int* y) const;

  // True once the stream has ended (the portal session closed, PipeWire
  // went away); the reason in ended_reason().
  bool ended() const;
  std::string ended_reason() const;

  // Called on the loop thread.
  void OnStateChanged(int state, const char* message);
  void OnFormat(uint32_t format, int width, int height);
  void OnProcess();
  void OnCoreError(const char* message);
  void OnGlobalRemoved(uint32_t id);

 private:
  PipeWireFrames() = default;
  void End(const std::string& reason);
  // Takes the pointer metadata of a buffer; `cx`, `cy`: the picture's crop.
  void UpdatePointer(spa_buffer* buf, int cx, int cy);

  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  // Watched for the removal of the screen cast's node: a stream whose source
  // goes away only pauses, waiting for another.
  pw_registry* registry_ = nullptr;
  uint32_t node_id_ = 0;
  // Listener records (spa_hook), kept opaque here.
  struct Hooks;
  std::unique_ptr<Hooks> hooks_;

  // Loop thread only.
  uint32_t format_ = 0;
  int crop_x_ = 0;  // the last picture's crop origin
  int crop_y_ = 0;
  int format_width_ = 0;
  int format_height_ = 0;
  std::vector<uint8_t> back_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int negotiated_width_ = 0;
  int negotiated_height_ = 0;
  std::vector<uint8_t> front_;
  int front_width_ = 0;
  int front_height_ = 0;
  uint64_t sequence_ = 0;
  bool ended_ = false;
  std::string ended_reason_;
  bool pointer_visible_ = false;
  int pointer_x_ = 0;  // the hotspot's place in the picture
  int pointer_y_ = 0;
  CursorImage pointer_;
  uint64_t pointer_serial_ = 0;
};

}  // namespace quorvane::platform
