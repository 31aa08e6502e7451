#pragma once
// The desktop's ScreenCast portal (org.freedesktop.portal.ScreenCast on the
// session bus), the way a Wayland compositor lets a program record the
// screen: a session is created, one monitor is chosen (by the user in the
// portal's dialog, or at once with a restore token from an earlier session),
// the cast is started, and the portal hands over a PipeWire connection on
// which the monitor's picture arrives as a stream node.
//
// Every portal request answers later through a Response signal on its own
// Request object; the signal is subscribed before each call, on a private
// main context that the opening thread runs while it waits. Nothing runs
// once Open has returned: the session lives until the object is destroyed,
// which closes it (and with it the stream).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/screen_cast_request.h"

namespace quorvane::platform {

class PortalBus;

// The monitor stream the portal started.
struct ScreenCastStreamInfo {
  uint32_t node_id = 0;
  // The node's "pipewire-serial" when the portal gives it (preferred as the
  // connection target: node ids are reused, serials are not).
  std::optional<uint64_t> serial;
  // Position and size in the compositor's logical coordinates; 0 when the
  // portal does not tell.
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class ScreenCastPortal {
 public:
  // Runs CreateSession, SelectSources, Start and OpenPipeWireRemote. A
  // rejected restore token is dropped and the portal asked once more without
  // it. Null with a message in *error when the portal is missing, refuses
  // (the user cancelled, or it failed), or closes the session; nothing is
  // left open then.
  static std::unique_ptr<ScreenCastPortal> Open(const ScreenCastRequest& request, std::string* error);
  // Closes the portal session.
  ~ScreenCastPortal();
  ScreenCastPortal(const ScreenCastPortal&) = delete;
  ScreenCastPortal& operator=(const ScreenCastPortal&) = delete;

  const ScreenCastStreamInfo& stream() const { return stream_; }
  // The token for the next session (empty when the portal gave none).
  const std::string& restore_token() const { return restore_token_; }
  // Whether the pointer is in the picture (the portal may not offer it).
  bool cursor_embedded() const { return cursor_embedded_; }
  // Whether the pointer comes as metadata of the stream, for us to draw.
  bool cursor_metadata() const { return cursor_metadata_; }
  bool window() const { return window_; }

  // True when the desktop's portal can share single windows (its
  // AvailableSourceTypes has the window bit); false without a portal.
  static bool OffersWindows();
  // The PipeWire connection to the session's remote; the caller takes it
  // (and closes it). -1 once taken.
  int TakePipeWireFd();

 private:
  ScreenCastPortal();
  // One attempt; *token_rejected when a retry without the token may succeed.
  static std::unique_ptr<ScreenCastPortal> OpenOnce(const ScreenCastRequest& request, std::string* error,
                                                    bool* token_rejected);
  std::unique_ptr<PortalBus> bus_;
  ScreenCastStreamInfo stream_;
  std::string restore_token_;
  bool cursor_embedded_ = false;
  bool cursor_metadata_ = false;
  bool window_ = false;
  int pipewire_fd_ = -1;
};

}  // namespace quorvane::platform
