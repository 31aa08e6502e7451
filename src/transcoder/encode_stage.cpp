/*
 * Runs the encoding work on one thread, fed through a bounded queue. Push adds cloned pictures at
 * the back, Run takes them from the front, and both sleep on changed_ until the state guarded by
 * lock_ lets them go on. Finish lets the queue drain while Stop cuts it short; both end in Join,
 * which frees whatever is left.
 */
#include "transcoder/encode_stage.h"

#include <system_error>

#if defined(__linux__)
#include <pthread.h>
#endif

extern "C" {
#include <libavutil/error.h>
}

namespace quorvane::transcoder {

EncodeStage::~EncodeStage() { Stop(); }

std::string EncodeStage::Start(Work work, size_t capacity) {
  work_ = std::move(work);
  // With 0, Push would wait for waiting_.size() < 0, which never holds.
  capacity_ = capacity > 0 ? capacity : 1;
  finishing_ = false;
  stopping_ = false;
  error_ = 0;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& e) {
    return std::string("cannot start the encoding thread: ") + e.what();
  }
#if defined(__linux__)
  pthread_setname_np(thread_.native_handle(), "video-encode");
#endif
  std::lock_guard guard(lock_);
  running_ = true;
  return {};
}

int EncodeStage::Push(const AVFrame* picture, int64_t pts) {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return error_ < 0 || stopping_ || finishing_ || waiting_.size() < capacity_; });
  if (error_ < 0) return error_;
  // After the end nothing more is taken.
  if (stopping_ || finishing_ || !running_) return AVERROR_EXIT;
  AVFrame* copy = av_frame_clone(picture);
  if (!copy) return AVERROR(ENOMEM);
  copy->pts = pts;
  waiting_.push_back(copy);
  changed_.notify_all();
  return 0;
}

void EncodeStage::Run() {
  std::unique_lock guard(lock_);
  for (;;) {
    changed_.wait(guard, [&] { return stopping_ || finishing_ || !waiting_.empty(); });
    // With finishing_ set and 2 pictures queued, both still go through work_ and the third pass
    // returns here.
    if (stopping_ || waiting_.empty()) return;
    AVFrame* picture = waiting_.front();
    waiting_.pop_front();
    changed_.notify_all();  // room for one more
    // Unlocked so that Push can refill the queue while work_ runs.
    guard.unlock();
    const int err = work_(picture);
    av_frame_free(&picture);
    guard.lock();
    if (err < 0) {
      // The first error stands; what is still queued is let go.
      error_ = err;
      for (AVFrame* left : waiting_) av_frame_free(&left);
      waiting_.clear();
      changed_.notify_all();
      return;
    }
    changed_.notify_all();
  }
}

void EncodeStage::Join() {
  // Joined before locking: Run needs lock_ to get out, so holding it here would deadlock.
  if (thread_.joinable()) thread_.join();
  std::lock_guard guard(lock_);
  running_ = false;
  for (AVFrame* left : waiting_) av_frame_free(&left);
  waiting_.clear();
}

int EncodeStage::Finish() {
  {
    std::lock_guard guard(lock_);
    finishing_ = true;
  }
  changed_.notify_all();
  Join();
  return error_;
}

void EncodeStage::Stop() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  Join();
}

}  // namespace quorvane::transcoder
