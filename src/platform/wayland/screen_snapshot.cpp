/*
 * Takes one still picture of the screen: opens a screen cast through the portal, waits for the
 * stream's first picture and copies it out at four bytes per pixel. The cast lasts only as long as
 * the call. The picture's size and the portal's restore token go back with the pixels.
 */
#include "platform/screen_snapshot.h"

#include "platform/wayland/pipewire_frames.h"
#include "platform/wayland/screencast_portal.h"

namespace quorvane::platform {
namespace {
constexpr int kFirstPictureTimeoutMs = 5000;
constexpr int kNudgeEveryMs = 250;

// Waits for the stream's first picture, nudging the screen between waits.
bool WaitForFirstPicture(PipeWireFrames& frames, const ScreenNudge& nudge, std::string* error) {
  for (int waited = 0;; waited += kNudgeEveryMs) {
    std::string why;
    if (frames.WaitFor(true, kNudgeEveryMs, &why)) return true;
    // The wait just made counts towards the limit: with 250 ms steps the twentieth wait (waited =
    // 4750) is the last, and no nudge follows it. A stream that has ended gives up at once.
    if (frames.ended() || waited + kNudgeEveryMs >= kFirstPictureTimeoutMs) {
      if (error) *error = why;
      return false;
    }
    if (nudge) nudge();
  }
}
}  // namespace

std::optional<ScreenSnapshot> TakeScreenSnapshot(const std::string& restore_token, std::string* error,
                                                 const ScreenNudge& nudge) {
  ScreenCastRequest request;
  request.cursor = false;
  request.restore_token = restore_token;
  std::unique_ptr<ScreenCastPortal> portal = ScreenCastPortal::Open(request, error);
  if (!portal) return std::nullopt;
  PipeWireTarget target;
  target.fd = portal->TakePipeWireFd();
  target.node_id = portal->stream().node_id;
  target.serial = portal->stream().serial;
  // Declared after portal, so that on every return the stream goes before the session it belongs
  // to.
  std::unique_ptr<PipeWireFrames> frames = PipeWireFrames::Open(target, error);
  if (!frames || !WaitForFirstPicture(*frames, nudge, error)) return std::nullopt;
  ScreenSnapshot shot;
  shot.restore_token = portal->restore_token();
  frames->FormatSize(&shot.width, &shot.height);
  if (shot.width <= 0 || shot.height <= 0) {
    if (error) *error = "the screen cast gave no picture size";
    return std::nullopt;
  }
  shot.bgra.resize(static_cast<size_t>(shot.width) * shot.height * 4);
  if (frames->CopyNewest(shot.bgra.data(), shot.width * 4, shot.width, shot.height, 0, 0) == 0) {
    if (error) *error = "the screen cast gave no picture";
    return std::nullopt;
  }
  return shot;
}

}  // namespace quorvane::platform
