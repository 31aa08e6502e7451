#pragma once
// What a capture reads: the screen, one window, or one window with its
// window-manager frame. Each source holds its own X connection, used by the
// thread that grabs (and, before that thread starts, by the opening thread).
// Frames are always read from the root window at the target's current
// position, so a captured window that moves is followed and anything drawn
// over it is recorded as the user sees it.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/draw_icon.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_shm_pool.h"
#include "platform/x11/x11_window_geometry.h"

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
  // The server's number of the pointer picture Pointer last gave; a new
  // number is a new picture.
  unsigned long pointer_serial() const { return cursor_serial_; }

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
//
// With change tracking (TrackChanges) the X server's damage reports say what
// changed since the last grab, and the image's own memory becomes a mirror of
// the area without the pointer: a small change is read into it as bands of
// whole rows, a large one straight into a new picture, and nothing at all is
// read when nothing changed. Each new picture starts from the mirror (or a
// whole grab), so a pointer drawn into one picture never shows in a later one.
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

  // Follows the server's damage reports from now on. False, and nothing
  // changes, when the server has no DAMAGE extension.
  bool TrackChanges();
  bool tracking() const { return damage_ != 0; }
  // With tracking: reads what changed in the area whose top-left is (x, y)
  // since the last call and sets *changed (always true on the first call and
  // when the origin moved). A change over more than half the area's rows is
  // grabbed whole into a new current picture, a smaller one into the mirror.
  // Without tracking: Grab, with *changed true. False on an X error.
  bool GrabChanges(int x, int y, bool* changed, long* x_error);
  // With tracking: makes the current picture show the area as last read,
  // free of anything drawn into an earlier picture: filled from the mirror
  // (read whole first when it is not up to date), unless the last
  // GrabChanges grabbed a new picture already. False on an X error.
  bool NewPicture(long* x_error);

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
  bool GrabInto(XImage* dest, int x, int y);
  // Rows [top, bottom) of the area at (x, y) into the mirror.
  bool GrabRows(int x, int y, int top, int bottom);
  // The rows of the area at (x, y) the server reported damaged since the
  // last call, as sorted, disjoint [top, bottom) ranges; their count of rows.
  int DamagedRows(int x, int y, std::vector<std::pair<int, int>>* bands);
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
  // Change tracking: the damage object and the region its reports are read
  // into (0 without tracking), the picture used when no pooled segment is
  // free, and what the mirror and the current picture hold.
  unsigned long damage_ = 0;
  unsigned long damaged_region_ = 0;
  std::unique_ptr<uint8_t[]> own_picture_;
  bool mirror_valid_ = false;
  bool picture_fresh_ = false;  // the current picture is a whole grab, nothing drawn into it yet
  bool have_origin_ = false;
  int origin_x_ = 0;
  int origin_y_ = 0;
};

}  // namespace quorvane::platform
