#include "platform/screencast_session.h"

#include <cmath>
#include <mutex>

#include "platform/wayland/screencast_parts.h"

namespace quorvane::platform {

namespace {

// The format is agreed on within moments of the start. The first picture
// normally follows within a frame period, but a compositor may send none
// until something on the screen changes: the recording then starts without
// it (black until it comes) rather than fail.
constexpr int kFormatMs = 5000;
constexpr int kFirstPictureMs = 1000;

std::mutex& SlotMutex() {
  static std::mutex m;
  return m;
}
std::unique_ptr<ScreenCastSession>& Slot() {
  static std::unique_ptr<ScreenCastSession> slot;
  return slot;
}

}  // namespace

std::unique_ptr<ScreenCastSession> ScreenCastSession::Open(const ScreenCastRequest& request, int fps,
                                                           std::string* error) {
  std::unique_ptr<ScreenCastSession> session(new ScreenCastSession());
  session->parts_->portal = ScreenCastPortal::Open(request, error);
  if (!session->parts_->portal) return nullptr;
  PipeWireTarget target;
  target.fd = session->parts_->portal->TakePipeWireFd();
  target.node_id = session->parts_->portal->stream().node_id;
  target.serial = session->parts_->portal->stream().serial;
  target.preferred_fps = fps;
  session->parts_->frames = PipeWireFrames::Open(target, error);
  if (!session->parts_->frames) return nullptr;
  if (!session->parts_->frames->WaitFor(false, kFormatMs, error)) return nullptr;
  std::string no_picture;
  session->parts_->frames->WaitFor(true, kFirstPictureMs, &no_picture);
  if (session->parts_->frames->ended()) {
    *error = "the screen cast ended: " + session->parts_->frames->ended_reason();
    return nullptr;
  }
  session->parts_->frames->FormatSize(&session->width_, &session->height_);
  return session;
}

ScreenCastSession::ScreenCastSession() : parts_(std::make_unique<Parts>()) {}

ScreenCastSession::~ScreenCastSession() {
  parts_->frames.reset();
  parts_->portal.reset();
}

bool ScreenCastSession::OffersWindows() { return ScreenCastPortal::OffersWindows(); }

std::string ScreenCastSession::restore_token() const { return parts_->portal->restore_token(); }

void ScreenCastSession::Lend(std::unique_ptr<ScreenCastSession> session) {
  std::lock_guard lock(SlotMutex());
  Slot() = std::move(session);
}

std::unique_ptr<ScreenCastSession> ScreenCastSession::TakeLent() {
  std::lock_guard lock(SlotMutex());
  return std::move(Slot());
}

}  // namespace quorvane::platform
