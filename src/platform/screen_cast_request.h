#pragma once
// What a screen cast is asked for: the pointer, a window instead of the
// monitor, and the token of an earlier session.

#include <string>

namespace quorvane::platform {

struct ScreenCastRequest {
  // The pointer in the picture: drawn by the compositor, or by us from the
  // stream's pointer metadata when the portal offers that; hidden otherwise.
  bool cursor = true;
  // One window chosen in the portal's own dialog instead of the monitor
  // (where the desktop offers window sources: ScreenCastSession::OffersWindows).
  bool window = false;
  // A token from an earlier session's Start, to skip the dialog. A token is
  // good for one session: each Start gives the next one.
  std::string restore_token;
};

}  // namespace quorvane::platform
