/*
 * Keeps a limited set of shared-memory images that grabs use again and again instead of making new
 * ones. Acquire gives out a free segment or makes another; it comes back through Release, or
 * through Return once it was lent. all_ owns the segments and free_ only points at the idle ones,
 * both under one lock. Close must run while the connection still exists, but a lent segment keeps
 * the pool, and so its pixels, alive until it is returned.
 */
#include "platform/x11/x11_shm_pool.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_shm_image.h"

namespace quorvane::platform {

struct X11ShmPool::Segment final : LentFrame {
  XShmSegmentInfo info{};  // the image points at it: the segment never moves
  XImage* image = nullptr;
  bool attached = false;               // the server has the segment attached
  std::shared_ptr<X11ShmPool> lender;  // set while lent

  uint8_t* bits() const override { return reinterpret_cast<uint8_t*>(image->data); }
  void Return() override { X11ShmPool::Return(this); }
};

LentFrame* X11ShmPool::AsLent(Segment* segment) { return segment; }

std::shared_ptr<X11ShmPool> X11ShmPool::Create(X11Connection& connection, unsigned int depth, int width,
                                               int height, size_t padding, int capacity) {
  // Owned by a shared_ptr from the start, because Lend calls shared_from_this.
  return std::shared_ptr<X11ShmPool>(new X11ShmPool(connection, depth, width, height, padding, capacity));
}

X11ShmPool::X11ShmPool(X11Connection& connection, unsigned int depth, int width, int height, size_t padding,
                       int capacity)
    : connection_(&connection),
      depth_(depth),
      width_(width),
      height_(height),
      padding_(padding),
      capacity_(capacity) {}

X11ShmPool::~X11ShmPool() {
  // Close has detached the server's side; only our mappings remain.
  for (auto& segment : all_) {
    XDestroyImage(segment->image);  // a shared-memory image leaves its data alone
    shmdt(segment->info.shmaddr);
  }
}

XImage* CreateAttachedShmImage(X11Connection& connection, unsigned int depth, int width, int height,
                               size_t padding, XShmSegmentInfo* info) {
  Display* d = connection.display();
  *info = XShmSegmentInfo{};
  // 0 is a valid segment id, so -1 marks that there is none yet for the clean-up below.
  info->shmid = -1;
  XImage* image = XShmCreateImage(d, DefaultVisual(d, DefaultScreen(d)), depth, ZPixmap, nullptr, info,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!image) return nullptr;
  // Widened before the multiplication, so that a large image does not overflow int: 7680 bytes a
  // line, 1080 lines and 64 of padding make 8,294,464.
  const size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height) + padding;
  info->shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  void* addr = info->shmid >= 0 ? shmat(info->shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
  bool attached = false;
  if (addr != reinterpret_cast<void*>(-1)) {
    info->shmaddr = image->data = static_cast<char*>(addr);
    info->readOnly = False;
    const bool accepted = XShmAttach(d, info) != 0;
    // XShmAttach only queues the request, and a refusal comes back as a protocol error. The sync
    // stands first in the condition so that it runs, and clears the error record, even when the
    // call itself failed.
    attached = connection.SyncAndTakeError() == 0 && accepted;
  }
  // The server attaches by id, so the removal mark waits until the sync above has shown that it is
  // done with that step. When the attach failed, the mark makes the segment go away with our own
  // mapping.
  if (info->shmid >= 0) shmctl(info->shmid, IPC_RMID, nullptr);
  if (!attached) {
    if (info->shmaddr) shmdt(info->shmaddr);
    XDestroyImage(image);  // a shared-memory image leaves its data alone
    return nullptr;
  }
  return image;
}

// Called with lock_ held. The segment is allocated before its image, which keeps a pointer to
// `info`; all_ holds it by unique_ptr, so its address stays the same when the vector grows.
X11ShmPool::Segment* X11ShmPool::MakeSegment() {
  auto segment = std::make_unique<Segment>();
  XImage* image = CreateAttachedShmImage(*connection_, depth_, width_, height_, padding_, &segment->info);
  if (!image) return nullptr;
  segment->attached = true;
  segment->image = image;
  all_.push_back(std::move(segment));
  return all_.back().get();
}

X11ShmPool::Segment* X11ShmPool::Acquire() {
  std::lock_guard guard(lock_);
  // The segment given back last goes out first, with the pixels of its earlier use still in it.
  if (!free_.empty()) {
    Segment* segment = free_.back();
    free_.pop_back();
    return segment;
  }
  if (!connection_ || static_cast<int>(all_.size()) >= capacity_) return nullptr;
  Segment* segment = MakeSegment();
  // With a capacity of 4 and a failure on the third segment, the capacity becomes 2 and the pool
  // goes on with those two.
  if (!segment) capacity_ = static_cast<int>(all_.size());  // no more tries
  return segment;
}

void X11ShmPool::Release(Segment* segment) {
  std::lock_guard guard(lock_);
  free_.push_back(segment);
}

// While lent, the segment refers to the pool that owns it. This cycle keeps the pool alive on
// purpose, and Return breaks it by moving the reference out.
void X11ShmPool::Lend(Segment* segment) { segment->lender = shared_from_this(); }

void X11ShmPool::Return(Segment* segment) {
  // Held here so that the pool, if this was the last reference, goes only
  // after the lock below is released.
  std::shared_ptr<X11ShmPool> pool = std::move(segment->lender);
  std::lock_guard guard(pool->lock_);
  pool->free_.push_back(segment);
}

XImage* X11ShmPool::Image(Segment* segment) { return segment->image; }

uint8_t* X11ShmPool::Bits(Segment* segment) { return reinterpret_cast<uint8_t*>(segment->image->data); }

void X11ShmPool::Close() {
  std::lock_guard guard(lock_);
  // A second call finds no connection and does nothing.
  if (!connection_) return;
  // A server that went away has let go of the segments itself.
  const bool lost = connection_->Lost();
  Display* d = connection_->display();
  for (auto& segment : all_) {
    // Ends the server's access only; our mapping stays until the destructor, so a frame still lent
    // out can be read after Close.
    if (segment->attached && !lost) XShmDetach(d, &segment->info);
    segment->attached = false;
  }
  // Makes the server handle the detaches before the pool forgets the connection, which its owner
  // may then close.
  if (!lost) XSync(d, False);
  connection_ = nullptr;
  // Together with the null connection this keeps Acquire from making new segments.
  capacity_ = static_cast<int>(all_.size());
}

int X11ShmPool::SegmentCount() {
  std::lock_guard guard(lock_);
  return static_cast<int>(all_.size());
}

}  // namespace quorvane::platform
