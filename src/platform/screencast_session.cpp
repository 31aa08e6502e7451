#include "platform/screencast_session.h"

#include <cmath>
#include <mutex>

namespace quorvane::platform {

namespace {

// The first picture normally comes within a frame period of the start.
constexpr int kFirstFrameMs = 5000;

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
  if (!session->frames_->WaitForFirstFrame(kFirstFrameMs, error)) return nullptr;
  session->frames_->FrameSize(&session->width_, &session->height_);
  return session;
}

ScreenCastSession::~ScreenCastSession() {
  frames_.reset();
  portal_.reset();
}

double ScreenCastSession::scale() const {
  const int logical = portal_->stream().width;
  if (logical <= 0 || width_ <= 0) return 1.0;
  return static_cast<double>(width_) / logical;
}

int ScreenCastSession::ToPhysicalX(int logical_x) const {
  return static_cast<int>(std::lround((logical_x - portal_->stream().x) * scale()));
}

int ScreenCastSession::ToPhysicalY(int logical_y) const {
  return static_cast<int>(std::lround((logical_y - portal_->stream().y) * scale()));
}

int ScreenCastSession::ToPhysicalLength(int logical) const { return static_cast<int>(std::lround(logical * scale())); }

void ScreenCastSession::Lend(std::unique_ptr<ScreenCastSession> session) {
  std::lock_guard lock(SlotMutex());
  Slot() = std::move(session);
}

std::unique_ptr<ScreenCastSession> ScreenCastSession::TakeLent() {
  std::lock_guard lock(SlotMutex());
  return std::move(Slot());
}

}  // namespace quorvane::platform
