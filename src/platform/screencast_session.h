#pragma once
// One running screen cast on Wayland: the portal session and the PipeWire
// stream of its monitor, ready once the first picture has arrived.
//
// The command line opens it before a recording starts (the permission comes
// first, and the monitor's size is needed to build the recording command)
// and lends it to the capture input, which takes it when it opens; an input
// that finds none lent opens its own.

#include <memory>
#include <string>

#include "platform/pipewire_frames.h"
#include "platform/screencast_portal.h"

namespace quorvane::platform {

class ScreenCastSession {
 public:
  // Null with a message in *error when the portal refuses, is missing or
  // closes the session, or no picture comes; nothing is left open then.
  static std::unique_ptr<ScreenCastSession> Open(const ScreenCastRequest& request, int fps,
                                                 std::string* error);
  // Stops the stream, then closes the portal session.
  ~ScreenCastSession();
  ScreenCastSession(const ScreenCastSession&) = delete;
  ScreenCastSession& operator=(const ScreenCastSession&) = delete;

  PipeWireFrames& frames() { return *frames_; }
  const ScreenCastPortal& portal() const { return *portal_; }

  // The monitor in physical pixels: the negotiated picture size.
  int width() const { return width_; }
  int height() const { return height_; }

  // The hand-over slot (one per process).
  static void Lend(std::unique_ptr<ScreenCastSession> session);
  static std::unique_ptr<ScreenCastSession> TakeLent();

 private:
  ScreenCastSession() = default;
  // Declared in this order so that the stream goes before the session.
  std::unique_ptr<ScreenCastPortal> portal_;
  std::unique_ptr<PipeWireFrames> frames_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace quorvane::platform
