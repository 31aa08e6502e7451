#pragma once
// One running screen cast on Wayland: the portal session and the PipeWire
// stream of its monitor, ready once the first picture has arrived. Where the
// desktop has no screen cast (Windows), none opens and OffersWindows is
// false.
//
// The command line opens it before a recording starts (the permission comes
// first, and the monitor's size is needed to build the recording command)
// and lends it to the capture input, which takes it when it opens; an input
// that finds none lent opens its own.

#include <memory>
#include <string>

#include "platform/screen_cast_request.h"

namespace quorvane::platform {

class ScreenCastSession {
 public:
  // Null with a message in *error when the portal refuses, is missing or
  // closes the session, or no picture comes; nothing is left open then.
  static std::unique_ptr<ScreenCastSession> Open(const ScreenCastRequest& request, int fps,
                                                 std::string* error);
  // Whether the desktop lets the user share one window instead of a monitor.
  static bool OffersWindows();
  // Stops the stream, then closes the portal session.
  ~ScreenCastSession();
  ScreenCastSession(const ScreenCastSession&) = delete;
  ScreenCastSession& operator=(const ScreenCastSession&) = delete;

  // The token that lets the next session skip the portal's dialog.
  std::string restore_token() const;

  // The system's own parts of the session (the portal and the stream on
  // Wayland: platform/wayland/screencast_parts.h), for that system's code.
  struct Parts;
  Parts& parts() { return *parts_; }
  const Parts& parts() const { return *parts_; }

  // The monitor in physical pixels: the negotiated picture size.
  int width() const { return width_; }
  int height() const { return height_; }

  // The hand-over slot (one per process).
  static void Lend(std::unique_ptr<ScreenCastSession> session);
  static std::unique_ptr<ScreenCastSession> TakeLent();

 private:
  ScreenCastSession();
  std::unique_ptr<Parts> parts_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace quorvane::platform
