#include "platform/screencast_session.h"

#include <cmath>
#include <mutex>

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
  session->portal_ = ScreenCastPortal::Open(request, error);
  if (!session->portal_) return nullptr;
  PipeWireTarget target;
  target.fd = session->portal_->TakePipeWireFd();
  target.node_id = session->portal_->stream().node_id;
  target.serial = session->portal_->stream().serial;
  target.preferred_fps = fps;
  session->frames_ = PipeWireFrames::Open(target, error);
  if (!session->frames_) return nullptr;
  if (!session->frames_->WaitFor(false, kFormatMs, error)) return nullptr;
  std::string no_picture;
  session->frames_->WaitFor(true, kFirstPictureMs, &no_picture);
  if (session->frames_->ended()) {
    *error = "the screen cast ended: " + session->frames_->ended_reason();
    return nullptr;
  }
  session->frames_->FormatSize(&session->width_, &session->height_);
  return session;
}

ScreenCastSession::~ScreenCastSession() {
  frames_.reset();
  portal_.reset();
}

void ScreenCastSession::Lend(std::unique_ptr<ScreenCastSession> session) {
  std::lock_guard lock(SlotMutex());
  Slot() = std::move(session);
}

std::unique_ptr<ScreenCastSession> ScreenCastSession::TakeLent() {
  std::lock_guard lock(SlotMutex());
  return std::move(Slot());
}

}  // namespace quorvane::platform
