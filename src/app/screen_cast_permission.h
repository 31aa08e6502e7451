#pragma once
// The ScreenCast portal's permission on Wayland, kept in the settings file:
// every session of the monitor (a recording, or the region overlay's frozen
// picture) starts with the restore token the last one was given, so the
// desktop asks the user once, and the token each session gives is written
// back at once (a token serves one session only). A window chosen in the
// portal's dialog is asked for afresh each time and leaves the kept token
// alone.

#include <memory>
#include <optional>
#include <string>

#include "platform/profile_file.h"
#include "platform/screen_snapshot.h"
#include "platform/screencast_session.h"

namespace quorvane::app {

// A session for `request` (its restore_token is filled in here for a
// monitor). Null with a message in *error as ScreenCastSession::Open.
std::unique_ptr<platform::ScreenCastSession> OpenScreenCast(platform::ProfileFile& ini,
                                                            platform::ScreenCastRequest request, int fps,
                                                            std::string* error);

// A still picture of the monitor through a short session (`nudge` as
// platform::TakeScreenSnapshot).
std::optional<platform::ScreenSnapshot> TakeSnapshot(platform::ProfileFile& ini, std::string* error,
                                                     const platform::ScreenNudge& nudge = {});

}  // namespace quorvane::app
