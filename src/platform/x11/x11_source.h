#pragma once
// The screen source on X11: each source holds its own X connection, used by
// the thread that grabs (and, before that thread starts, by the opening
// thread). Frames are read from the root window.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/draw_icon.h"
#include "platform/screen_source.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_shm_pool.h"
#include "platform/x11/x11_window_geometry.h"

typedef struct _XImage XImage;

namespace quorvane::platform {

class X11Source final : public ScreenSource {
 public:
  // Opens a connection and checks that `window` exists (0 = the whole
  // screen). Null on failure, with the X error code (or 0) in *x_error.
  static std::unique_ptr<X11Source> Open(unsigned long window, bool client, long* x_error);
  ~X11Source() override;

  Display* display() const { return connection_->display(); }
  X11Connection& connection() { return *connection_; }
  bool Lost() const override { return connection_->Lost(); }
  long TakeError() override { return connection_->SyncAndTakeError(); }
  unsigned long root() const override { return root_; }
  unsigned long target() const override { return target_; }
  bool is_screen() const override { return window_ == 0; }

  // The virtual screen is the root window.
  int virtual_width() const override { return virtual_width_; }
  int virtual_height() const override { return virtual_height_; }
  int depth() const override { return depth_; }
  int bits_per_pixel() const override { return bits_per_pixel_; }

  bool TargetRect(ScreenRect* rect) override;

  bool Pointer(const CursorImage** image, int* root_x, int* root_y) override;
  unsigned long pointer_serial() const override { return cursor_serial_; }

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

// The image that frames are grabbed into on X11: an MIT-SHM shared image (one
// XShmGetImage per frame), or an ordinary client-side image filled with
// XGetSubImage when the server offers no shared memory. With a pool enabled,
// each grab goes into a free pooled segment instead.
//
// With change tracking the X server's damage reports say what changed since
// the last grab, and the image's own memory becomes a mirror of the area
// without the pointer: a small change is read into it as bands of whole rows,
// a large one straight into a new picture, and nothing at all is read when
// nothing changed. Each new picture starts from the mirror (or a whole grab),
// so a pointer drawn into one picture never shows in a later one.
class X11FrameImage final : public FrameImage {
 public:
  static std::unique_ptr<X11FrameImage> Create(X11Source& source, int width, int height, long* x_error);
  ~X11FrameImage() override;

  void EnablePool(int count, size_t padding) override;
  bool Grab(int x, int y, long* x_error) override;
  bool TrackChanges() override;
  bool tracking() const override { return damage_ != 0; }
  // A change over more than half the area's rows is grabbed whole into a new
  // current picture, a smaller one into the mirror.
  bool GrabChanges(int x, int y, bool* changed, long* x_error) override;
  // Fills the current picture from the mirror (read whole first when it is
  // not up to date), unless the last GrabChanges grabbed a new picture.
  bool NewPicture(long* x_error) override;

  uint8_t* bits() const override;
  ImageTarget target() override;
  // The pooled segment holding the current picture, given back through
  // LentFrame::Return.
  LentFrame* TakeFrame() override;
  int PoolSegments() const override { return pool_ ? pool_->SegmentCount() : 0; }

  int width() const override { return width_; }
  int height() const override { return height_; }
  int bytes_per_line() const override;
  int bits_per_pixel() const override;
  bool shared() const override { return shm_attached_; }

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
  // The whole area at (x, y) into a new picture (or the mirror when no
  // pooled segment is free).
  bool GrabWhole(int x, int y);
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
  // Grabs in a row that found most of the area changed, and grabs made
  // whole since the server was last asked what changed.
  int whole_streak_ = 0;
  int since_asked_ = 0;
};

}  // namespace quorvane::platform
