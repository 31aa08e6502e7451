#pragma once
// What a capture reads: the screen, one window, or one window with its
// window-manager frame. Each source holds its own X connection, used by the
// thread that grabs (and, before that thread starts, by the opening thread).
// Frames are always read from the root window at the target's current
// position, so a captured window that moves is followed and anything drawn
// over it is recorded as the user sees it.

#include <cstdint>
#include <memory>

#include "platform/draw_icon.h"
#include "platform/x11_connection.h"
#include "platform/x11_shm_pool.h"
#include "platform/x11_window_geometry.h"

typedef struct _XImage XImage;

namespace quorvane::platform {

class X11Source {
 public:
  // Opens a connection and checks that `window` exists (0 = the whole
  // screen). Null on failure, with the X error code (or 0) in *x_error.
  static std::unique_ptr<X11Source> Open(unsigned long window, bool client, long* x_error);
  ~X11Source();
  X11Source(const X11Source&) = delete;
  X11Source& operator=(const X11Source&) = delete;

  Display* display() const { return connection_->display(); }
  X11Connection& connection() { return *connection_; }
  unsigned long root() const { return root_; }
  // The window whose rectangle gives the origin (root, window, or frame).
  unsigned long target() const { return target_; }
  bool is_screen() const { return window_ == 0; }

  // The virtual screen: the root window's size.
  int virtual_width() const { return virtual_width_; }
  int virtual_height() const { return virtual_height_; }
  int depth() const { return depth_; }
  int bits_per_pixel() const { return bits_per_pixel_; }

  // The target's rectangle on the screen; the root's for the screen.
  bool TargetRect(ScreenRect* rect);

  // The pointer: its picture (ARGB, premultiplied) and the screen position of
  // its hotspot. The picture is converted again only when the pointer changes.
  // False when the server cannot give it.
  bool Pointer(const CursorImage** image, int* root_x, int* root_y);

 private:
  X11Source() = default;
  std::unique_ptr<X11Connection> connection_;
  unsigned long window_ = 0;
  unsigned long root_ = 0;
  unsigned long target_ = 0;
  bool client_ = false;
  int virtual_width_ = 0;
  int virtual_height_ = 0;
  int depth_ = 0;
  int bits_per_pixel_ = 0;
  bool has_xfixes_ = false;
  unsigned long cursor_serial_ = 0;
  bool have_cursor_ = false;
  CursorImage cursor_;
};

// The image that frames are grabbed into: an MIT-SHM shared image (one
// XShmGetImage per frame), or an ordinary client-side image filled with
// XGetSubImage when the server offers no shared memory. With a pool enabled,
// each grab goes into a free pooled segment instead, which the caller can
// then lend out with its picture (TakeFrame) in place of copying bits().
class X11FrameImage {
 public:
  static std::unique_ptr<X11FrameImage> Create(X11Source& source, int width, int height, long* x_error);
  ~X11FrameImage();
  X11FrameImage(const X11FrameImage&) = delete;
  X11FrameImage& operator=(const X11FrameImage&) = delete;

  // Lets later grabs use up to `count` pooled segments, each followed by
  // `padding` zero bytes. Nothing changes without shared memory.
  void EnablePool(int count, size_t padding);

  // Reads the screen area of the image's size whose top-left is (x, y) into
  // the current picture: a free pooled segment when there is one, else the
  // image's own memory. Parts outside the screen come out black. False on an
  // X error (its code in *x_error).
  bool Grab(int x, int y, long* x_error);

  // The current picture, the last grab's.
  uint8_t* bits() const;
  ImageTarget target();

  // Lends out the pooled segment holding the current picture; the caller
  // gives it back with X11ShmPool::Return (from any thread, also after this
  // image is gone). Null when the current picture is in the image's own
  // memory: copy bits() then.
  X11ShmPool::Segment* TakeFrame();
  // Pooled segments made so far.
  int PoolSegments() const { return pool_ ? pool_->SegmentCount() : 0; }

  int width() const { return width_; }
  int height() const { return height_; }
  int bytes_per_line() const;
  int bits_per_pixel() const;
  bool shared() const { return shm_attached_; }

 private:
  explicit X11FrameImage(X11Source& source);
  XImage* current() const;
  bool GrabClipped(XImage* dest, int x, int y);
  X11Source& source_;
  XImage* image_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  bool shm_attached_ = false;
  // XShmSegmentInfo, kept opaque here.
  struct Shm;
  std::unique_ptr<Shm> shm_;
  std::shared_ptr<X11ShmPool> pool_;
  X11ShmPool::Segment* segment_ = nullptr;  // holds the current picture, when pooled
};

}  // namespace quorvane::platform
