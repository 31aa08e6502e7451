#pragma once
// What a capture reads: the screen, one window, or one window with its
// window-manager frame, and the image its frames are grabbed into. Each
// system implements the two once (the X server on Linux, GDI on Windows);
// the capture layer sees only this header. Window ids are the system's own
// (an X window, an HWND), carried as unsigned long.
//
// Frames are always read from the whole screen at the target's current
// position, so a captured window that moves is followed and anything drawn
// over it is recorded as the user sees it.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/draw_icon.h"
#include "platform/screen_rect.h"

namespace quorvane::platform {

class ScreenSource {
 public:
  // Opens the display and checks that `window` exists (0 = the whole
  // screen). Null on failure, with the system's error code (or 0) in *error.
  static std::unique_ptr<ScreenSource> Open(unsigned long window, bool client, long* error);
  // Connections to the display open in the process now (sources, frame
  // windows and the other users of the display).
  static int LiveConnections();
  virtual ~ScreenSource() = default;
  ScreenSource(const ScreenSource&) = delete;
  ScreenSource& operator=(const ScreenSource&) = delete;

  // The whole screen's window.
  virtual unsigned long root() const = 0;
  // The window whose rectangle gives the origin (root, window, or frame).
  virtual unsigned long target() const = 0;
  virtual bool is_screen() const = 0;

  // The virtual screen's size.
  virtual int virtual_width() const = 0;
  virtual int virtual_height() const = 0;
  virtual int depth() const = 0;
  virtual int bits_per_pixel() const = 0;

  // The target's rectangle on the screen; the whole screen's for the screen.
  virtual bool TargetRect(ScreenRect* rect) = 0;

  // The pointer: its picture (ARGB, premultiplied) and the screen position of
  // its hotspot. The picture is converted again only when the pointer changes.
  // False when the system cannot give it.
  virtual bool Pointer(const CursorImage** image, int* root_x, int* root_y) = 0;
  // The system's number of the pointer picture Pointer last gave; a new
  // number is a new picture.
  virtual unsigned long pointer_serial() const = 0;

  // The display went away (the X server ended): no call reaches it any more.
  virtual bool Lost() const = 0;
  // Waits for every request sent so far and returns the code of the first
  // error the system reported since the previous call (0 when none); the
  // record is cleared.
  virtual long TakeError() = 0;

 protected:
  ScreenSource() = default;
};

// A picture lent out of a frame image's pool with its frame, read in place
// by whoever holds it and given back from any thread, also after the image
// is gone.
class LentFrame {
 public:
  virtual uint8_t* bits() const = 0;
  // Gives the picture back to its pool; it must not be used afterwards.
  virtual void Return() = 0;

 protected:
  ~LentFrame() = default;
};

// The image that frames are grabbed into. Where the system offers it, a grab
// goes into a free pooled picture that the caller can lend out with its frame
// (TakeFrame) in place of copying bits(), and the system's reports of what
// changed spare reading what did not (TrackChanges).
class FrameImage {
 public:
  static std::unique_ptr<FrameImage> Create(ScreenSource& source, int width, int height, long* error);
  virtual ~FrameImage() = default;
  FrameImage(const FrameImage&) = delete;
  FrameImage& operator=(const FrameImage&) = delete;

  // Lets later grabs use up to `count` pooled pictures, each followed by
  // `padding` zero bytes. Nothing changes where there is no pool.
  virtual void EnablePool(int count, size_t padding) = 0;

  // Reads the screen area of the image's size whose top-left is (x, y) into
  // the current picture: a free pooled one when there is one, else the
  // image's own memory. Parts outside the screen come out black. False on an
  // error (its code in *error).
  virtual bool Grab(int x, int y, long* error) = 0;

  // Follows the system's reports of changes from now on. False, and nothing
  // changes, when the system gives none.
  virtual bool TrackChanges() = 0;
  virtual bool tracking() const = 0;
  // With tracking: reads what changed in the area whose top-left is (x, y)
  // since the last call and sets *changed (always true on the first call and
  // when the origin moved). Without tracking: Grab, with *changed true.
  // False on an error.
  virtual bool GrabChanges(int x, int y, bool* changed, long* error) = 0;
  // With tracking: makes the current picture show the area as last read,
  // free of anything drawn into an earlier picture. False on an error.
  virtual bool NewPicture(long* error) = 0;

  // The current picture, the last grab's.
  virtual uint8_t* bits() const = 0;
  virtual ImageTarget target() = 0;

  // Lends out the pooled picture holding the current frame. Null when the
  // current picture is in the image's own memory: copy bits() then.
  virtual LentFrame* TakeFrame() = 0;
  // Pooled pictures made so far.
  virtual int PoolSegments() const = 0;

  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual int bytes_per_line() const = 0;
  virtual int bits_per_pixel() const = 0;
  // Grabs go through memory shared with the display server.
  virtual bool shared() const = 0;

 protected:
  FrameImage() = default;
};

}  // namespace quorvane::platform
