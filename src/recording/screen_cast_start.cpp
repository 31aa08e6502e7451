/*
 * Lends the session before running the start, then takes back and destroys whatever is still lent,
 * whether or not it succeeded.
 */
#include "recording/screen_cast_start.h"

#include <utility>

namespace quorvane::recording {

bool StartOnScreenCast(std::unique_ptr<platform::ScreenCastSession> session,
                       const std::function<bool()>& start) {
  platform::ScreenCastSession::Lend(std::move(session));
  const bool started = start();
  platform::ScreenCastSession::TakeLent().reset();
  return started;
}

}  // namespace quorvane::recording
