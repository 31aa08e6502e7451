#pragma once
// A bounded set of MIT-SHM images that frames are grabbed straight into and
// then lent out with their picture, so a frame reaches its reader without
// being copied. Segments are made on demand, up to the capacity, and reused
// once returned. A lent segment stays readable after the pool's owner has
// closed it: the pool lives until the owner and every borrower let go, and
// the last one frees the memory.
//
// Threads: Acquire and Close use the X connection and belong to the thread
// that grabs; Return may come from any thread at any time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/screen_source.h"

typedef struct _XImage XImage;
typedef struct _XDisplay Display;

namespace quorvane::platform {

class X11Connection;

class X11ShmPool : public std::enable_shared_from_this<X11ShmPool> {
 public:
  struct Segment;

  // Images of width x height in the default visual at `depth`, each followed
  // by `padding` zero bytes, at most `capacity` of them.
  static std::shared_ptr<X11ShmPool> Create(X11Connection& connection, unsigned int depth, int width,
                                            int height, size_t padding, int capacity);
  ~X11ShmPool();
  X11ShmPool(const X11ShmPool&) = delete;
  X11ShmPool& operator=(const X11ShmPool&) = delete;

  // A free segment, made now if none is free and fewer than the capacity
  // exist. Null when all are in use, when one cannot be made (no more are
  // tried then), or after Close. The caller owns it until it gives it back
  // with Release (never lent) or lends it with Lend.
  Segment* Acquire();
  // Back into the free list, from the thread that acquired it.
  void Release(Segment* segment);
  // Marks the segment lent: it keeps the pool alive until Return.
  void Lend(Segment* segment);
  // Gives a lent segment back; any thread.
  static void Return(Segment* segment);

  // The segment as the frame it is lent out with.
  static LentFrame* AsLent(Segment* segment);
  static XImage* Image(Segment* segment);
  static uint8_t* Bits(Segment* segment);

  // Detaches every segment from the X server, on the connection's thread
  // and before the connection closes. Lent segments stay readable.
  void Close();

  // Segments made so far (for tests and measurements).
  int SegmentCount();

 private:
  X11ShmPool(X11Connection& connection, unsigned int depth, int width, int height, size_t padding,
             int capacity);
  Segment* MakeSegment();

  X11Connection* connection_;  // null after Close
  unsigned int depth_;
  int width_;
  int height_;
  size_t padding_;
  int capacity_;
  std::mutex lock_;  // guards free_ and the count of segments
  std::vector<std::unique_ptr<Segment>> all_;
  std::vector<Segment*> free_;
};

}  // namespace quorvane::platform
