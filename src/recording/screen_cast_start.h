#pragma once
// A recording on Wayland starts on a screen-cast session that was opened
// first (the portal's permission comes before anything is recorded): the
// session is lent to the capture input for the start, and closed when the
// input did not take it.

#include <functional>
#include <memory>

#include "platform/screencast_session.h"

namespace quorvane::recording {

// Lends `session` to the capture input, runs `start` and closes the session
// again if the input did not take it (it failed first); start's result.
bool StartOnScreenCast(std::unique_ptr<platform::ScreenCastSession> session,
                       const std::function<bool()>& start);

}  // namespace quorvane::recording
