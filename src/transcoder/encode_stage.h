#pragma once
// The encoding end of the video path, on a thread of its own. Pictures wait
// here after their conversion (a 4:2:0 picture is three eighths of a 32-bit
// screen frame), so the captured frames go back to the capture as soon as
// they are converted, and the next picture is converted while the encoder
// works on this one.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
}

namespace quorvane::transcoder {

class EncodeStage {
 public:
  // Takes the picture's reference (leaving the frame empty); returns 0 or a
  // negative FFmpeg error code.
  using Work = std::function<int(AVFrame*)>;

  EncodeStage() = default;
  // Stops the thread.
  ~EncodeStage();
  EncodeStage(const EncodeStage&) = delete;
  EncodeStage& operator=(const EncodeStage&) = delete;

  // Starts the thread, which hands the pictures to `work` in the order they
  // came, holding at most `capacity` waiting. Empty on success, else the
  // reason.
  std::string Start(Work work, size_t capacity);
  // Queues a new reference to `picture` (left as it is) stamped `pts`,
  // waiting while the queue is full. Returns 0, or the first error of the
  // work, after which nothing more is queued.
  int Push(const AVFrame* picture, int64_t pts);
  // Waits until every queued picture has been through the work and ends
  // the thread. Returns 0 or the first error of the work.
  int Finish();
  // Ends the thread without waiting for the work, letting go of the pictures
  // still queued.
  void Stop();

 private:
  void Run();
  void Join();

  Work work_;
  size_t capacity_ = 1;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<AVFrame*> waiting_;
  bool finishing_ = false;  // no more pictures: the thread ends once the queue is empty
  bool stopping_ = false;   // the thread ends at once
  bool running_ = false;    // started and not yet joined
  int error_ = 0;
  std::thread thread_;
};

}  // namespace quorvane::transcoder
