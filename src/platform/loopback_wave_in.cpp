#include "platform/loopback_wave_in.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

extern "C" {
#include <libavutil/time.h>
}

namespace quorvane::platform {

namespace {

// How often the reader looks for packets: an output's engine hands the
// loopback its mix every 10 ms as a rule.
constexpr auto kPoll = std::chrono::milliseconds(10);
// A lost output is looked for, and the default output checked, this often.
constexpr int64_t kRetryUsec = 1'000'000;

}  // namespace

LoopbackWaveIn::LoopbackWaveIn(const WaveFormat& format, bool reconnect, LoopbackOpener opener,
                               Deliver deliver)
    : format_(format),
      block_(format.block_align),
      reconnect_(reconnect),
      opener_(std::move(opener)),
      deliver_(std::move(deliver)),
      timeline_(format.samples_per_sec) {}

unsigned LoopbackWaveIn::Open(const WaveFormat& format, bool reconnect, LoopbackOpener opener,
                              Deliver deliver, std::unique_ptr<LoopbackWaveIn>* out) {
  if (format.block_align == 0 || format.samples_per_sec == 0) return kWaveErrBadFormat;
  std::unique_ptr<LoopbackWaveIn> d(
      new (std::nothrow) LoopbackWaveIn(format, reconnect, std::move(opener), std::move(deliver)));
  if (!d) return kWaveErrNoMemory;
  try {
    d->reader_ = std::thread(&LoopbackWaveIn::ReaderMain, d.get());
  } catch (const std::system_error&) {
    return kWaveErrNoMemory;
  }
  std::unique_lock<std::mutex> lock(d->mutex_);
  d->wake_.wait(lock, [&] { return d->open_done_; });
  const unsigned result = d->open_result_;
  lock.unlock();
  if (result != kWaveNoError) return result;  // the reader has ended; the destructor joins it
  *out = std::move(d);
  return kWaveNoError;
}

LoopbackWaveIn::~LoopbackWaveIn() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (reader_.joinable()) reader_.join();
}

// Opens the source and a converter from its mix. Reader thread, unlocked.
unsigned LoopbackWaveIn::Connect(std::string* why) {
  unsigned code = kWaveErrBadDeviceId;
  std::unique_ptr<LoopbackPackets> packets = opener_(&code, why);
  if (!packets) return code == kWaveNoError ? kWaveErrBadDeviceId : code;
  if (!converter_.Open(packets->mix(), format_)) {
    *why = "the sound output's mix cannot be converted to the recording's format";
    return kWaveErrBadFormat;
  }
  packets_ = std::move(packets);
  return kWaveNoError;
}

void LoopbackWaveIn::ReaderMain() {
  std::string why;
  const unsigned result = Connect(&why);
  std::unique_lock<std::mutex> lock(mutex_);
  open_done_ = true;
  open_result_ = result;
  timeline_.Reset(av_gettime_relative());
  next_default_check_ = av_gettime_relative() + kRetryUsec;
  wake_.notify_all();
  if (result != kWaveNoError) return;

  while (!stop_) {
    wake_.wait_for(lock, kPoll, [&] { return stop_; });
    if (stop_) break;
    const int64_t now = av_gettime_relative();
    const bool lost = lost_;  // only this thread changes it
    lock.unlock();
    if (lost) {
      FollowLost(now);
    } else {
      Drain();
      if (packets_) FollowDefault(now);
    }
    lock.lock();
    if (lost_ && !reconnect_) break;
    // Nothing played (or the output is gone): silence keeps the time.
    if (const uint64_t silence = timeline_.Idle(av_gettime_relative()); silence > 0) {
      pace_.Delivered(av_gettime_relative(), true);
      Store(nullptr, silence * block_, lock);
    }
  }
  lock.unlock();
  packets_.reset();  // released on the thread that made it
}

// Takes every packet the source holds. Reader thread, unlocked.
void LoopbackWaveIn::Drain() {
  for (;;) {
    LoopbackPackets::Packet packet;
    const LoopbackPackets::Take take = packets_->Next(&packet);
    if (take == LoopbackPackets::Take::kGone) {
      Lose();
      return;
    }
    if (take == LoopbackPackets::Take::kNone) return;
    const int64_t now = av_gettime_relative();
    converted_.clear();
    const bool ok = converter_.Convert(packet.data, packet.frames, &converted_);
    packets_->Done();
    if (!ok) continue;
    std::unique_lock<std::mutex> lock(mutex_);
    if (stop_) return;
    const uint64_t out_frames = converted_.size() / block_;
    const LoopbackTimeline::Placement place = timeline_.Packet(packet.first, out_frames, now);
    pace_.Delivered(now, true);
    if (place.silence > 0) Store(nullptr, place.silence * block_, lock);
    if (place.skip < out_frames)
      Store(converted_.data() + place.skip * block_, (out_frames - place.skip) * block_, lock);
  }
}

// The output went away. Reader thread, unlocked.
void LoopbackWaveIn::Lose() {
  packets_.reset();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lost_ = true;
    lost_reason_ = reconnect_ ? kWaveErrBadDeviceId : kWaveErrDeviceLost;
  }
  next_try_ = av_gettime_relative() + kRetryUsec;
  deliver_(reconnect_ ? kWimLost : kWimClose, nullptr);
}

// While the output is gone: a default output is looked for every second.
// Reader thread, unlocked.
void LoopbackWaveIn::FollowLost(int64_t now) {
  if (now < next_try_) return;
  std::string why;
  if (Connect(&why) != kWaveNoError) {
    next_try_ = av_gettime_relative() + kRetryUsec;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lost_ = false;
    lost_reason_ = kWaveNoError;
  }
  deliver_(kWimOpen, nullptr);
}

// The default output changed: the recording moves to the new one; the
// time between is silence. Reader thread, unlocked.
void LoopbackWaveIn::FollowDefault(int64_t now) {
  if (now < next_default_check_) return;
  next_default_check_ = now + kRetryUsec;
  if (packets_->StillDefault()) return;
  packets_.reset();
  std::string why;
  if (Connect(&why) != kWaveNoError) Lose();
}

// Moves `size` bytes of the time line (silence when `data` is null) into
// the queued buffers while recording, handing every full one back; before
// the start and while no buffer is queued they only keep their place.
// Reader thread, `lock` held (released while buffers are handed back).
void LoopbackWaveIn::Store(const uint8_t* data, size_t size, std::unique_lock<std::mutex>& lock) {
  const uint8_t silence = format_.bits_per_sample == 8 ? 0x80 : 0x00;
  size_t offset = 0;
  while (offset < size) {
    if (!recording_ || head_ == nullptr) {
      written_ += size - offset;
      return;
    }
    std::vector<WaveHeader*> full;
    while (offset < size && head_ != nullptr) {
      WaveHeader* h = head_;
      const size_t n = std::min<size_t>(size - offset, h->buffer_length - h->bytes_recorded);
      if (data != nullptr)
        std::memcpy(h->data + h->bytes_recorded, data + offset, n);
      else
        std::memset(h->data + h->bytes_recorded, silence, n);
      h->bytes_recorded += static_cast<uint32_t>(n);
      offset += n;
      written_ += n;
      if (h->bytes_recorded + block_ > h->buffer_length) {  // no room for another frame
        Stamp(h);
        head_ = h->next_in_queue;
        if (head_ == nullptr) tail_ = nullptr;
        h->next_in_queue = nullptr;
        h->flags = (h->flags & ~kWaveHdrInQueue) | kWaveHdrDone;
        full.push_back(h);
      }
    }
    Hand(full, lock);
  }
}

// Hands buffers back with the state unlocked (the callback queues them
// again); a stop waits until the hand-over has ended.
void LoopbackWaveIn::Hand(const std::vector<WaveHeader*>& headers, std::unique_lock<std::mutex>& lock) {
  if (headers.empty()) return;
  handing_over_ = true;
  lock.unlock();
  for (WaveHeader* h : headers) deliver_(kWimData, h);
  lock.lock();
  handing_over_ = false;
  handed_.notify_all();
}

// Stamps a buffer whose last byte is the last one written. State locked.
void LoopbackWaveIn::Stamp(WaveHeader* h) const {
  const uint64_t first_frame = written_ / block_ - h->bytes_recorded / block_;
  h->first_sample_time = timeline_.TimeOf(first_frame);
}

unsigned LoopbackWaveIn::AddBuffer(WaveHeader* header) {
  std::lock_guard<std::mutex> lock(mutex_);
  if ((header->flags & kWaveHdrInQueue) != 0) return kWaveErrStillRecording;
  header->bytes_recorded = 0;
  header->first_sample_time = 0;
  header->next_in_queue = nullptr;
  header->flags = (header->flags & ~kWaveHdrDone) | kWaveHdrInQueue;
  if (tail_ != nullptr)
    tail_->next_in_queue = header;
  else
    head_ = header;
  tail_ = header;
  return kWaveNoError;
}

bool LoopbackWaveIn::HasQueued() {
  std::lock_guard<std::mutex> lock(mutex_);
  return head_ != nullptr;
}

unsigned LoopbackWaveIn::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lost_ && !reconnect_) return kWaveErrDeviceLost;
  if (stopped_) {
    // Again after a stop: a new time line from here.
    timeline_.Reset(av_gettime_relative());
    written_ = 0;
    stopped_ = false;
  }
  recording_ = true;
  return kWaveNoError;
}

// Takes headers off the queue: all of them, or only a partly filled head,
// stamped like a full one. State locked.
std::vector<WaveHeader*> LoopbackWaveIn::Unqueue(bool all) {
  std::vector<WaveHeader*> out;
  while (head_ != nullptr && (all || head_->bytes_recorded > 0)) {
    WaveHeader* h = head_;
    head_ = h->next_in_queue;
    h->next_in_queue = nullptr;
    h->flags = (h->flags & ~kWaveHdrInQueue) | kWaveHdrDone;
    if (h->bytes_recorded > 0) Stamp(h);
    out.push_back(h);
    if (!all) break;
  }
  if (head_ == nullptr) tail_ = nullptr;
  return out;
}

// Stops recording and hands back the partly filled buffer (or every queued
// one, with `all`) once a hand-over under way has ended.
unsigned LoopbackWaveIn::HandBack(bool all) {
  std::unique_lock<std::mutex> lock(mutex_);
  recording_ = false;
  stopped_ = true;
  pace_.Reset();
  handed_.wait(lock, [&] { return !handing_over_; });
  const std::vector<WaveHeader*> out = Unqueue(all);
  lock.unlock();
  for (WaveHeader* h : out) deliver_(kWimData, h);
  return kWaveNoError;
}

unsigned LoopbackWaveIn::Stop() { return HandBack(false); }

unsigned LoopbackWaveIn::Reset() { return HandBack(true); }

unsigned LoopbackWaveIn::RecordedUntil(int64_t* until) {
  std::lock_guard<std::mutex> lock(mutex_);
  *until = timeline_.TimeOf(written_ / block_);
  return lost_ ? kWaveErrDeviceLost : kWaveNoError;
}

unsigned LoopbackWaveIn::NextDelivery(int64_t* due) {
  std::lock_guard<std::mutex> lock(mutex_);
  *due = pace_.NextDue();
  return kWaveNoError;
}

unsigned LoopbackWaveIn::LostReason() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lost_reason_;
}

}  // namespace quorvane::platform
