/*
 * Wraps the opening of a portal session and the taking of a still picture so that the stored
 * restore token goes in with the request and the token handed back replaces it on success. Both
 * paths share SavedToken and SaveToken.
 */
#include "app/screen_cast_permission.h"

#include <cstdio>

#include "recording/settings.h"

namespace quorvane::app {

namespace {

std::string SavedToken(platform::ProfileFile& ini) {
  return ini.ReadString(recording::kSettingsSection, recording::kScreenCastTokenKey, "");
}

// A failed write is printed and swallowed, so the caller still gets the session or picture it
// already has.
void SaveToken(platform::ProfileFile& ini, const std::string& token) {
  try {
    ini.WriteString(recording::kSettingsSection, recording::kScreenCastTokenKey, token);
  } catch (const platform::ProfileWriteError& e) {
    // The next session asks the user again; nothing else is lost.
    std::fprintf(stderr, "quorvane: %s\n", e.what());
  }
}

}  // namespace

std::unique_ptr<platform::ScreenCastSession> OpenScreenCast(platform::ProfileFile& ini,
                                                            platform::ScreenCastRequest request, int fps,
                                                            std::string* error) {
  if (!request.window) request.restore_token = SavedToken(ini);
  std::unique_ptr<platform::ScreenCastSession> session =
      platform::ScreenCastSession::Open(request, fps, error);
  // A failed open leaves no session to take a token from, so the stored one stays as it was.
  if (session && !request.window) SaveToken(ini, session->restore_token());
  return session;
}

std::optional<platform::ScreenSnapshot> TakeSnapshot(platform::ProfileFile& ini, std::string* error,
                                                     const platform::ScreenNudge& nudge) {
  std::optional<platform::ScreenSnapshot> shot = platform::TakeScreenSnapshot(SavedToken(ini), error, nudge);
  if (shot) SaveToken(ini, shot->restore_token);
  return shot;
}

}  // namespace quorvane::app
