#pragma once
// Catches the X protocol errors of one Display connection for as long as a
// trap object lives, instead of letting Xlib's default handler end the
// process. Errors of other connections go to whatever handler was installed
// before ours.

typedef struct _XDisplay Display;

namespace quorvane::platform {

class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Waits until the server has handled every request sent so far and gives
  // the first error code caught since the trap was set or last reset
  // (0: none).
  int Sync();
  void Reset();
  // The connection to the server is lost: from now on nothing waits on it
  // (Sync gives the code caught so far).
  void Abandon() { abandoned_ = true; }

 private:
  Display* display_;
  int error_code_ = 0;
  bool abandoned_ = false;
};

}  // namespace quorvane::platform
