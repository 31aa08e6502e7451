#include "platform/x11/x11_source.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/x11/x11_shm_image.h"

namespace quorvane::platform {

namespace {

int BitsPerPixelOfDepth(Display* display, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  int bpp = 0;
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) bpp = formats[i].bits_per_pixel;
  }
  if (formats) XFree(formats);
  return bpp;
}

}  // namespace

std::unique_ptr<ScreenSource> ScreenSource::Open(unsigned long window, bool client, long* error) {
  return X11Source::Open(window, client, error);
}

int ScreenSource::LiveConnections() { return X11Connection::LiveCount(); }

std::unique_ptr<FrameImage> FrameImage::Create(ScreenSource& source, int width, int height, long* error) {
  // Every source on this system is an X11Source.
  return X11FrameImage::Create(static_cast<X11Source&>(source), width, height, error);
}

std::unique_ptr<X11Source> X11Source::Open(unsigned long window, bool client, long* x_error) {
  *x_error = 0;
  std::unique_ptr<X11Source> source(new X11Source());
  source->connection_ = X11Connection::Open();
  if (!source->connection_) return nullptr;
  Display* d = source->display();
  source->window_ = window;
  source->client_ = client;
  source->root_ = DefaultRootWindow(d);

  // The window must exist; its frame is looked up once, here.
  if (window != 0) {
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(d, window, &attrs)) {
      *x_error = source->connection_->SyncAndTakeError();
      return nullptr;
    }
  }
  source->target_ = CaptureTargetWindow(d, window, client);
  if (source->target_ == 0) {
    *x_error = source->connection_->SyncAndTakeError();
    return nullptr;
  }

  Window root = 0;
  int x = 0;
  int y = 0;
  unsigned int w = 0;
  unsigned int h = 0;
  unsigned int border = 0;
  unsigned int depth = 0;
  if (!XGetGeometry(d, source->root_, &root, &x, &y, &w, &h, &border, &depth)) {
    *x_error = source->connection_->SyncAndTakeError();
    return nullptr;
  }
  source->virtual_width_ = static_cast<int>(w);
  source->virtual_height_ = static_cast<int>(h);
  source->depth_ = DefaultDepth(d, DefaultScreen(d));
  source->bits_per_pixel_ = BitsPerPixelOfDepth(d, source->depth_);

  int event_base = 0;
  int error_base = 0;
  source->has_xfixes_ = XFixesQueryExtension(d, &event_base, &error_base) != 0;
  return source;
}

X11Source::~X11Source() = default;

bool X11Source::TargetRect(ScreenRect* rect) {
  if (window_ == 0) {
    *rect = ScreenRect{0, 0, virtual_width_, virtual_height_};
    return true;
  }
  return WindowRectOnScreen(display(), target_, !client_, rect);
}

bool X11Source::Pointer(const CursorImage** image, int* root_x, int* root_y) {
  if (!has_xfixes_) return false;
  XFixesCursorImage* xc = XFixesGetCursorImage(display());
  if (!xc) return false;
  *root_x = xc->x;
  *root_y = xc->y;
  if (!have_cursor_ || xc->cursor_serial != cursor_serial_) {
    cursor_.width = xc->width;
    cursor_.height = xc->height;
    cursor_.xhot = xc->xhot;
    cursor_.yhot = xc->yhot;
    const size_t n = static_cast<size_t>(xc->width) * xc->height;
    cursor_.argb.resize(n);
    // XFixes hands one pixel per unsigned long, 64 bits wide on 64-bit builds.
    for (size_t i = 0; i < n; ++i) cursor_.argb[i] = static_cast<uint32_t>(xc->pixels[i]);
    cursor_serial_ = xc->cursor_serial;
    have_cursor_ = true;
  }
  XFree(xc);
  *image = &cursor_;
  return true;
}

struct X11FrameImage::Shm {
  XShmSegmentInfo info{};
};

X11FrameImage::X11FrameImage(X11Source& source) : source_(source) {}

std::unique_ptr<X11FrameImage> X11FrameImage::Create(X11Source& source, int width, int height,
                                                     long* x_error) {
  *x_error = 0;
  std::unique_ptr<X11FrameImage> img(new X11FrameImage(source));
  img->width_ = width;
  img->height_ = height;
  Display* d = source.display();
  const int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  const auto depth = static_cast<unsigned int>(source.depth());
  const auto w = static_cast<unsigned int>(width);
  const auto h = static_cast<unsigned int>(height);

  if (XShmQueryExtension(d)) {
    img->shm_ = std::make_unique<Shm>();
    if (XImage* image =
            CreateAttachedShmImage(source.connection(), depth, width, height, 0, &img->shm_->info)) {
      img->image_ = image;
      img->shm_attached_ = true;
    } else {
      img->shm_.reset();
    }
  }

  if (!img->image_) {
    // No shared memory (a remote server): an ordinary client-side image.
    const int bpp = source.bits_per_pixel() > 0 ? source.bits_per_pixel() : 32;
    const int pad = bpp > 16 ? 32 : (bpp > 8 ? 16 : 8);
    const size_t stride = ((static_cast<size_t>(w) * static_cast<size_t>(bpp) + pad - 1) / pad) * (pad / 8);
    char* data = static_cast<char*>(std::calloc(stride * h, 1));
    if (!data) return nullptr;
    XImage* image = XCreateImage(d, visual, depth, ZPixmap, 0, data, w, h, pad, static_cast<int>(stride));
    if (!image) {
      std::free(data);
      *x_error = source.connection().SyncAndTakeError();
      return nullptr;
    }
    img->image_ = image;
  }
  return img;
}

X11FrameImage::~X11FrameImage() {
  if (!image_) return;
  Display* d = source_.display();
  // A lost connection takes no more calls (Xlib keeps it locked).
  if (damage_ != 0 && !source_.connection().Lost()) {
    XDamageDestroy(d, damage_);
    XFixesDestroyRegion(d, damaged_region_);
  }
  if (pool_) {
    if (segment_) pool_->Release(segment_);
    pool_->Close();  // segments lent out stay readable until returned
  }
  if (shm_attached_) {
    // A server that went away has let go of the segment itself.
    if (!source_.connection().Lost()) {
      XShmDetach(d, &shm_->info);
      XSync(d, False);
    }
    XDestroyImage(image_);  // leaves the shared data alone
    shmdt(shm_->info.shmaddr);
  } else {
    XDestroyImage(image_);  // frees the client-side data
  }
}

void X11FrameImage::EnablePool(int count, size_t padding) {
  if (!shm_attached_ || pool_ || count <= 0) return;
  pool_ = X11ShmPool::Create(source_.connection(), static_cast<unsigned>(source_.depth()), width_, height_,
                             padding, count);
}

XImage* X11FrameImage::current() const { return segment_ ? X11ShmPool::Image(segment_) : image_; }

uint8_t* X11FrameImage::bits() const {
  if (!segment_ && damage_ != 0) return own_picture_.get();
  return reinterpret_cast<uint8_t*>(current()->data);
}
int X11FrameImage::bytes_per_line() const { return image_->bytes_per_line; }
int X11FrameImage::bits_per_pixel() const { return image_->bits_per_pixel; }

ImageTarget X11FrameImage::target() { return ImageTarget{bits(), width_, height_, bytes_per_line()}; }

LentFrame* X11FrameImage::TakeFrame() {
  X11ShmPool::Segment* segment = segment_;
  if (!segment) return nullptr;
  pool_->Lend(segment);
  segment_ = nullptr;
  return X11ShmPool::AsLent(segment);
}

bool X11FrameImage::GrabClipped(XImage* dest, int x, int y) {
  Display* d = source_.display();
  const int x0 = std::max(x, 0);
  const int y0 = std::max(y, 0);
  const int x1 = std::min(x + width_, source_.virtual_width());
  const int y1 = std::min(y + height_, source_.virtual_height());
  std::memset(dest->data, 0, static_cast<size_t>(dest->bytes_per_line) * static_cast<size_t>(height_));
  if (x1 <= x0 || y1 <= y0) return true;
  return XGetSubImage(d, source_.root(), x0, y0, static_cast<unsigned>(x1 - x0),
                      static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap, dest, x0 - x, y0 - y) != nullptr;
}

bool X11FrameImage::GrabInto(XImage* dest, int x, int y) {
  const bool inside =
      x >= 0 && y >= 0 && x + width_ <= source_.virtual_width() && y + height_ <= source_.virtual_height();
  if (inside && shm_attached_)
    return XShmGetImage(source_.display(), source_.root(), dest, x, y, AllPlanes) != 0;
  return GrabClipped(dest, x, y);
}

bool X11FrameImage::Grab(int x, int y, long* x_error) {
  *x_error = 0;
  if (damage_ != 0) {
    bool changed = false;
    return GrabChanges(x, y, &changed, x_error) && NewPicture(x_error);
  }
  // A segment not taken since the last grab (its frame was dropped) is
  // simply grabbed into again.
  if (!segment_ && pool_) segment_ = pool_->Acquire();
  const bool ok = GrabInto(current(), x, y);
  if (!ok) *x_error = source_.connection().SyncAndTakeError();
  return ok;
}

bool X11FrameImage::TrackChanges() {
  if (damage_ != 0) return true;
  Display* d = source_.display();
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XDamageQueryExtension(d, &event_base, &error_base) || !XDamageQueryVersion(d, &major, &minor) ||
      major < 1) {
    return false;
  }
  // Regions need XFixes 2.
  if (!XFixesQueryExtension(d, &event_base, &error_base) || !XFixesQueryVersion(d, &major, &minor) ||
      major < 2) {
    return false;
  }
  const size_t size = static_cast<size_t>(bytes_per_line()) * static_cast<size_t>(height_);
  own_picture_.reset(new (std::nothrow) uint8_t[size]);
  if (!own_picture_) return false;
  damaged_region_ = XFixesCreateRegion(d, nullptr, 0);
  // One report when the damage goes from none to some; the region itself is
  // read (and cleared) by every GrabChanges.
  damage_ = XDamageCreate(d, source_.root(), XDamageReportNonEmpty);
  if (source_.connection().SyncAndTakeError() != 0) {
    if (damage_ != 0) XDamageDestroy(d, damage_);
    if (damaged_region_ != 0) XFixesDestroyRegion(d, damaged_region_);
    source_.connection().SyncAndTakeError();
    damage_ = 0;
    damaged_region_ = 0;
    own_picture_.reset();
    return false;
  }
  mirror_valid_ = false;
  picture_fresh_ = false;
  have_origin_ = false;
  whole_streak_ = 0;
  since_asked_ = 0;
  return true;
}

int X11FrameImage::DamagedRows(int x, int y, std::vector<std::pair<int, int>>* bands) {
  Display* d = source_.display();
  // A round trip: whatever was drawn before this call is in the region.
  XDamageSubtract(d, damage_, None, damaged_region_);
  int count = 0;
  XRectangle* rects = XFixesFetchRegion(d, damaged_region_, &count);
  // The reports themselves carry nothing the region does not: drop them.
  while (XEventsQueued(d, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(d, &event);
  }
  bands->clear();
  for (int i = 0; i < count; ++i) {
    const XRectangle& r = rects[i];
    if (r.x + r.width <= x || r.x >= x + width_) continue;
    const int top = std::max<int>(r.y, y) - y;
    const int bottom = std::min<int>(r.y + r.height, y + height_) - y;
    if (bottom > top) bands->emplace_back(top, bottom);
  }
  if (rects) XFree(rects);
  std::sort(bands->begin(), bands->end());
  int rows = 0;
  size_t kept = 0;
  for (const auto& band : *bands) {
    if (kept > 0 && band.first <= (*bands)[kept - 1].second) {
      auto& last = (*bands)[kept - 1];
      rows += std::max(0, band.second - last.second);
      last.second = std::max(last.second, band.second);
    } else {
      (*bands)[kept++] = band;
      rows += band.second - band.first;
    }
  }
  bands->resize(kept);
  return rows;
}

bool X11FrameImage::GrabRows(int x, int y, int top, int bottom) {
  Display* d = source_.display();
  const bool inside =
      x >= 0 && y >= 0 && x + width_ <= source_.virtual_width() && y + height_ <= source_.virtual_height();
  if (inside && shm_attached_) {
    // The same shared memory, seen as an image of just these rows: the
    // server writes them in place, with the mirror's row length.
    XImage band = *image_;
    band.height = bottom - top;
    band.data = image_->data + static_cast<ptrdiff_t>(top) * image_->bytes_per_line;
    return XShmGetImage(d, source_.root(), &band, x, y + top, AllPlanes) != 0;
  }
  const int x0 = std::max(x, 0);
  const int x1 = std::min(x + width_, source_.virtual_width());
  const int y0 = std::max(y + top, 0);
  const int y1 = std::min(y + bottom, source_.virtual_height());
  if (x1 <= x0 || y1 <= y0) return true;
  return XGetSubImage(d, source_.root(), x0, y0, static_cast<unsigned>(x1 - x0),
                      static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap, image_, x0 - x, y0 - y) != nullptr;
}

namespace {

// While the whole area keeps changing (a film, a page scrolling), asking the
// server what changed is a round trip that waits behind the very drawing it
// reports, for the answer "most of it" every time. After this many such
// grabs in a row the area is grabbed whole without asking...
constexpr int kWholeGrabsBeforeSkipping = 3;
// ...and the server is asked again after this many, to notice when the
// screen settles. The region then holds every change since it was last
// read, so settling shows at the second asking at the latest.
constexpr int kWholeGrabsBetweenAsking = 15;

}  // namespace

bool X11FrameImage::GrabWhole(int x, int y) {
  if (!segment_ && pool_) segment_ = pool_->Acquire();
  if (segment_) {
    const bool ok = GrabInto(X11ShmPool::Image(segment_), x, y);
    picture_fresh_ = ok;
    mirror_valid_ = false;
    return ok;
  }
  const bool ok = GrabInto(image_, x, y);
  mirror_valid_ = ok;
  return ok;
}

bool X11FrameImage::GrabChanges(int x, int y, bool* changed, long* x_error) {
  *x_error = 0;
  if (damage_ == 0) {
    *changed = true;
    return Grab(x, y, x_error);
  }
  const bool same_area = have_origin_ && x == origin_x_ && y == origin_y_;
  if (same_area && whole_streak_ >= kWholeGrabsBeforeSkipping && since_asked_ < kWholeGrabsBetweenAsking) {
    ++since_asked_;
    *changed = true;
    picture_fresh_ = false;
    const bool ok = GrabWhole(x, y);
    if (!ok) *x_error = source_.connection().SyncAndTakeError();
    return ok;
  }
  since_asked_ = 0;
  std::vector<std::pair<int, int>> bands;
  int rows = DamagedRows(x, y, &bands);
  if (!same_area) {
    // Another area: all of it is new.
    have_origin_ = true;
    origin_x_ = x;
    origin_y_ = y;
    mirror_valid_ = false;
    rows = height_;
  }
  *changed = rows > 0;
  whole_streak_ = 2 * rows > height_ ? whole_streak_ + 1 : 0;
  if (rows == 0) return true;
  picture_fresh_ = false;
  bool ok = true;
  if (2 * rows > height_) {
    // Reading most of the area into the mirror and copying it would cost
    // more than reading it all straight into the new picture.
    ok = GrabWhole(x, y);
  } else if (!mirror_valid_) {
    ok = GrabInto(image_, x, y);
    mirror_valid_ = ok;
  } else {
    for (const auto& [top, bottom] : bands) {
      ok = GrabRows(x, y, top, bottom);
      if (!ok) break;
    }
    mirror_valid_ = ok;
  }
  if (!ok) *x_error = source_.connection().SyncAndTakeError();
  return ok;
}

bool X11FrameImage::NewPicture(long* x_error) {
  *x_error = 0;
  if (damage_ == 0) return true;
  if (picture_fresh_) {
    picture_fresh_ = false;
    return true;
  }
  if (!mirror_valid_) {
    if (!GrabInto(image_, origin_x_, origin_y_)) {
      *x_error = source_.connection().SyncAndTakeError();
      return false;
    }
    mirror_valid_ = true;
  }
  if (!segment_ && pool_) segment_ = pool_->Acquire();
  uint8_t* dest = segment_ ? X11ShmPool::Bits(segment_) : own_picture_.get();
  std::memcpy(dest, image_->data, static_cast<size_t>(bytes_per_line()) * static_cast<size_t>(height_));
  return true;
}

}  // namespace quorvane::platform
