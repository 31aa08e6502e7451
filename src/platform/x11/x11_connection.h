#pragma once
// A private Xlib connection. Every user of the X server in the capture code
// holds its own connection so that each thread talks over its own socket.
// X protocol errors never end the process: an error trap lives as long as the
// connection and keeps the code of the first error, which callers read back
// with SyncAndTakeError. Nor does the loss of the server: the connection is
// marked lost (Lost()), the call that met the loss fails, and the users of
// the connection make no further calls on it; closing it then leaves the
// display alone.

#include <atomic>
#include <memory>

typedef struct _XDisplay Display;

namespace quorvane::platform {

class XErrorTrap;

class X11Connection {
 public:
  // Opens $DISPLAY. Null when no X server can be reached.
  static std::unique_ptr<X11Connection> Open();
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Display* display() const { return display_; }

  // Connections of this class open in the process now.
  static int LiveCount();

  // Waits for every request sent so far and returns the code of the first
  // error the server reported for this connection since the previous call
  // (0 when none); the record is cleared.
  long SyncAndTakeError();

  // The connection to the X server broke (the server ended or went away).
  // Once true, no Xlib call may be made on display().
  bool Lost() const { return lost_.load(); }

 private:
  explicit X11Connection(Display* d);
  Display* display_;
  std::unique_ptr<XErrorTrap> trap_;
  std::atomic<bool> lost_{false};
};

}  // namespace quorvane::platform
