#pragma once
// A Wayland screen cast session's parts: the portal session and the PipeWire
// stream of its monitor.

#include <memory>

#include "platform/screencast_session.h"
#include "platform/wayland/pipewire_frames.h"
#include "platform/wayland/screencast_portal.h"

namespace quorvane::platform {

struct ScreenCastSession::Parts {
  // Declared in this order so that the stream goes before the session.
  std::unique_ptr<ScreenCastPortal> portal;
  std::unique_ptr<PipeWireFrames> frames;
};

}  // namespace quorvane::platform
