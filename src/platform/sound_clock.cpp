#include "platform/sound_clock.h"

#include <algorithm>
#include <cmath>

namespace quorvane::platform {
namespace {

// One quickest delivery is kept per this much recorded sound...
constexpr int64_t kWindowUsec = 1'000'000;
// ...for this many windows: the rate is measured over the last minute.
constexpr size_t kHistoryWindows = 60;
// The rate is measured once this many windows have closed; before, the
// device is taken to run at its nominal rate.
constexpr size_t kMinFitWindows = 5;
// No real device is further off than this (µs per µs, 1 %): a fit beyond it
// comes from a source that stopped and restarted, not from a clock.
constexpr double kMaxSlope = 0.01;
// Deliveries later than this beyond the usual delay are holes, not delay,
// and do not count towards the usual delay.
constexpr int64_t kHoleUsec = 100'000;
// Over the first seconds of deliveries the estimate moves freely; after that, a
// new estimate is reached gradually, at most this much per unit of time
// (0.5 %, what the sound's resampling follows without a step): consecutive
// stamps never jump, even when a source hands over a block of sound ahead
// of time.
constexpr int64_t kSettleUsec = 3'000'000;
constexpr double kSlew = 0.005;

}  // namespace

SoundClock::SoundClock(uint32_t nominal_rate) : nominal_rate_(nominal_rate == 0 ? 1 : nominal_rate) {}

void SoundClock::Reset() {
  valid_ = false;
  history_.clear();
  slope_ = 0;
  usual_delay_ = 0;
}

int64_t SoundClock::NominalUsec(uint64_t frames) const {
  return static_cast<int64_t>(frames * 1000000ull / nominal_rate_);
}

int64_t SoundClock::Bound(uint64_t end_frame, int64_t arrival) const {
  return arrival - NominalUsec(end_frame);
}

void SoundClock::Observe(uint64_t end_frame, int64_t arrival, uint64_t stamped_from) {
  const int64_t bound = Bound(end_frame, arrival);
  if (!valid_) {
    valid_ = true;
    window_start_ = anchor_ = end_frame;
    current_ = {end_frame, bound};
    offset_ = static_cast<double>(bound);
    slope_ = 0;
    usual_delay_ = 0;
    last_frame_ = std::min(stamped_from, end_frame);
    first_arrival_ = arrival;
    correction_ = 0;
    return;
  }
  // Where the stamps are kept from jumping: a new slope turns the line
  // about a recent delivery, which may lie seconds of sound beyond the
  // frames stamped next.
  const uint64_t stamped = std::min(stamped_from, end_frame);
  const double before = Line(stamped);
  const int64_t delay = arrival - TimeOf(end_frame);
  if (delay - static_cast<int64_t>(usual_delay_) < kHoleUsec) usual_delay_ += (delay - usual_delay_) / 16;

  if (bound < current_.bound) current_ = {end_frame, bound};
  if (NominalUsec(end_frame - window_start_) >= kWindowUsec) {
    history_.push_back(current_);
    if (history_.size() > kHistoryWindows) history_.pop_front();
    window_start_ = end_frame;
    current_ = {end_frame, bound};
    Refit();
  }
  // No delivery may come before its sound was recorded: a quicker one moves
  // the line earlier at once.
  const double line = Line(end_frame);
  if (bound < line) offset_ -= line - bound;

  // The stamps move towards the new estimate gradually.
  if (arrival - first_arrival_ > kSettleUsec)
    correction_ += before - Line(stamped);
  else
    correction_ = 0;
  // Measured by the frames stamped: a block source's deliveries move the
  // end by seconds at once, the stamps by what is read.
  const double step = kSlew * static_cast<double>(NominalUsec(stamped - std::min(last_frame_, stamped)));
  correction_ = std::clamp(correction_ > 0 ? correction_ - step : correction_ + step,
                           std::min(correction_, 0.0), std::max(correction_, 0.0));
  last_frame_ = stamped;
}

double SoundClock::Line(uint64_t frame) const {
  return offset_ + slope_ * (static_cast<double>(frame) - static_cast<double>(anchor_));
}

void SoundClock::Refit() {
  const uint64_t base = history_.front().frame;
  if (history_.size() >= kMinFitWindows) {
    double mx = 0, my = 0;
    for (const Low& p : history_) {
      mx += static_cast<double>(p.frame - base);
      my += static_cast<double>(p.bound);
    }
    mx /= static_cast<double>(history_.size());
    my /= static_cast<double>(history_.size());
    double sxy = 0, sxx = 0;
    for (const Low& p : history_) {
      const double dx = static_cast<double>(p.frame - base) - mx;
      sxy += dx * (static_cast<double>(p.bound) - my);
      sxx += dx * dx;
    }
    const double limit = kMaxSlope * 1e6 / nominal_rate_;
    if (sxx > 0) slope_ = std::clamp(sxy / sxx, -limit, limit);
  }
  // The lowest line of that slope that no delivery lies before.
  anchor_ = current_.frame;
  double lowest = static_cast<double>(current_.bound);
  for (const Low& p : history_)
    lowest = std::min(lowest, static_cast<double>(p.bound) +
                                  slope_ * (static_cast<double>(anchor_) - static_cast<double>(p.frame)));
  offset_ = lowest;
}

int64_t SoundClock::TimeOf(uint64_t frame) const {
  return NominalUsec(frame) + static_cast<int64_t>(std::llround(Line(frame) + correction_));
}

double SoundClock::rate() const { return 1e6 / (1e6 / nominal_rate_ + slope_); }

uint64_t SoundClock::FramesIn(int64_t usec) const {
  if (usec <= 0) return 0;
  return static_cast<uint64_t>(std::llround(static_cast<double>(usec) * rate() / 1e6));
}

int64_t SoundClock::Lateness(uint64_t end_frame, int64_t arrival) const {
  return arrival - TimeOf(end_frame) - static_cast<int64_t>(usual_delay_);
}

}  // namespace quorvane::platform
