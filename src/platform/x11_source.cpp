/*
 * Opens a capture source on its own X connection and copies screen pixels from the root window
 * into an image. Opening settles the target window, screen size and pixel format once; TargetRect
 * and Pointer then ask the server for current positions. A frame image picks shared memory or a
 * client-side buffer when created, and may later grab into pooled segments. Each grab chooses a
 * segment first, then the full or the clipped read. The image keeps a reference to its source, so
 * the source must outlive it.
 */
#include "platform/x11_source.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/x11_shm_image.h"

namespace quorvane::platform {

namespace {

// Depth and storage size differ: a depth of 24 is commonly stored in 32 bits. The result is 0 when
// the server lists no such depth, and X11FrameImage::Create then falls back to 32.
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
  // For window 0 this yields the root, so 0 here means that the walk up to the frame failed.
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
  // The size is kept for the life of the source; TargetRect returns it for the whole screen, and
  // grabs are clipped against it.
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
  // A frame is measured with its X border, a client window by its inside alone.
  return WindowRectOnScreen(display(), target_, !client_, rect);
}

bool X11Source::Pointer(const CursorImage** image, int* root_x, int* root_y) {
  if (!has_xfixes_) return false;
  XFixesCursorImage* xc = XFixesGetCursorImage(display());
  if (!xc) return false;
  *root_x = xc->x;
  *root_y = xc->y;
  // The serial identifies the cursor picture, so a pointer that merely moves costs no conversion.
  // The separate flag covers the first call, when no serial has been stored yet.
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
  // The pixels belong to the same allocation as the structure, so this one call releases both. The
  // caller receives a pointer to cursor_, which the next change of picture overwrites.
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
    if (XImage* image = CreateAttachedShmImage(source.connection(), depth, width, height, 0, &img->shm_->info)) {
      img->image_ = image;
      img->shm_attached_ = true;
    } else {
      // Dropping the segment info leaves image_ null, which sends control into the client-side
      // path below.
      img->shm_.reset();
    }
  }

  if (!img->image_) {
    // No shared memory (a remote server): an ordinary client-side image.
    const int bpp = source.bits_per_pixel() > 0 ? source.bits_per_pixel() : 32;
    const int pad = bpp > 16 ? 32 : (bpp > 8 ? 16 : 8);
    // Rows are rounded up to whole pad units: 5 pixels of 24 bits are 120 bits, padded to 4 units
    // of 32 bits, or 16 bytes.
    const size_t stride = ((static_cast<size_t>(w) * static_cast<size_t>(bpp) + pad - 1) / pad) * (pad / 8);
    char* data = static_cast<char*>(std::calloc(stride * h, 1));
    // XDestroyImage releases this buffer with free, so it has to come from the malloc family.
    // Until XCreateImage succeeds it still belongs to this function.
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
  if (pool_) {
    // The segment still held goes back before the pool closes; segments passed out by TakeFrame
    // are left to their borrowers.
    if (segment_) pool_->Release(segment_);
    pool_->Close();  // segments lent out stay readable until returned
  }
  if (shm_attached_) {
    // A server that went away has let go of the segment itself.
    if (!source_.connection().Lost()) {
      // The server detaches first, and the sync makes sure it has handled the request before the
      // local mapping goes.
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
  // The pool is made once at most: a later call with another count or padding changes nothing.
  if (!shm_attached_ || pool_ || count <= 0) return;
  pool_ = X11ShmPool::Create(source_.connection(), static_cast<unsigned>(source_.depth()), width_, height_, padding,
                             count);
}

XImage* X11FrameImage::current() const { return segment_ ? X11ShmPool::Image(segment_) : image_; }

uint8_t* X11FrameImage::bits() const { return reinterpret_cast<uint8_t*>(current()->data); }
// Read from image_ even while a pooled segment is current, so pooled images must keep the same row
// layout.
int X11FrameImage::bytes_per_line() const { return image_->bytes_per_line; }
int X11FrameImage::bits_per_pixel() const { return image_->bits_per_pixel; }

ImageTarget X11FrameImage::target() {
  return ImageTarget{bits(), width_, height_, bytes_per_line()};
}

X11ShmPool::Segment* X11FrameImage::TakeFrame() {
  X11ShmPool::Segment* segment = segment_;
  // After lending, segment_ is cleared so that the next grab acquires another one. From then until
  // that grab, bits() points at the image's own memory, not at the lent picture.
  if (segment) pool_->Lend(segment);
  segment_ = nullptr;
  return segment;
}

// Reads just the part on the screen and places it at its offset in the image. With x = -10 and a
// width of 100 on a wide screen, x0 is 0 and x1 is 90, so 90 columns are written from column 10
// on.
bool X11FrameImage::GrabClipped(XImage* dest, int x, int y) {
  Display* d = source_.display();
  const int x0 = std::max(x, 0);
  const int y0 = std::max(y, 0);
  const int x1 = std::min(x + width_, source_.virtual_width());
  const int y1 = std::min(y + height_, source_.virtual_height());
  // The buffer may hold an earlier frame, and the read below leaves the outside parts untouched.
  std::memset(dest->data, 0, static_cast<size_t>(dest->bytes_per_line) * static_cast<size_t>(height_));
  // An area wholly off the screen counts as a successful black frame; an empty request would be an
  // X error.
  if (x1 <= x0 || y1 <= y0) return true;
  return XGetSubImage(d, source_.root(), x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                      AllPlanes, ZPixmap, dest, x0 - x, y0 - y) != nullptr;
}

bool X11FrameImage::Grab(int x, int y, long* x_error) {
  *x_error = 0;
  // A segment not taken since the last grab (its frame was dropped) is
  // simply grabbed into again.
  if (!segment_ && pool_) segment_ = pool_->Acquire();
  // When the pool has no free segment, segment_ stays null and this falls back to the image's own
  // memory.
  XImage* dest = current();
  const bool inside = x >= 0 && y >= 0 && x + width_ <= source_.virtual_width() &&
                      y + height_ <= source_.virtual_height();
  bool ok;
  // XShmGetImage fails if any part of the area lies outside the root, so areas crossing an edge
  // take the clipped route even with shared memory.
  if (inside && shm_attached_) {
    ok = XShmGetImage(source_.display(), source_.root(), dest, x, y, AllPlanes) != 0;
  } else {
    ok = GrabClipped(dest, x, y);
  }
  if (!ok) *x_error = source_.connection().SyncAndTakeError();
  return ok;
}

}  // namespace quorvane::platform
