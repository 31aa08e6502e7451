#pragma once
// Shared-memory images for grabbing. Kept out of x11_shm_pool.h so that
// headers seen by Qt code do not pull in Xlib's macros.

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>

namespace quorvane::platform {

class X11Connection;

// Makes a shared-memory image of width x height in the default visual at
// `depth`, followed by `padding` bytes, and attaches it to the X server. A new
// segment is zero-filled, the padding included. The segment is marked for
// removal at once, so it goes away once both sides detach, even if the
// process dies. Null, with nothing left behind, when any step fails.
XImage* CreateAttachedShmImage(X11Connection& connection, unsigned int depth, int width, int height,
                               size_t padding, XShmSegmentInfo* info);

}  // namespace quorvane::platform
