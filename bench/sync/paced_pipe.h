#pragma once
// A sound card with a clock of our choosing, for tests and benchmarks: the
// sound server's pipe source (module-pipe-source) reads the sound from a
// FIFO as it comes, and this writer hands it over at rate x (1 + ppm/10^6)
// frames per real second, in 5 ms pieces, each once its last frame is due.
// The server believes the nominal rate, so the card runs `ppm` parts per
// million fast (or slow, below 0).

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace quorvane::bench {

inline int64_t MonotonicUsec() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

class PacedPipe {
 public:
  // Fills `count` mono frames from stream frame `first` on.
  using Fill = std::function<void(uint64_t first, int16_t* out, size_t count)>;

  PacedPipe(const std::string& fifo, int rate, double ppm)
      : fd_(open(fifo.c_str(), O_WRONLY)),
        frames_per_usec_(rate * (1 + ppm / 1e6) / 1e6),
        piece_(static_cast<size_t>(rate / 200)) {}
  ~PacedPipe() {
    if (fd_ >= 0) close(fd_);
  }
  PacedPipe(const PacedPipe&) = delete;
  PacedPipe& operator=(const PacedPipe&) = delete;

  bool ok() const { return fd_ >= 0; }

  // The stream frame written at monotonic time `usec` (after Run began).
  uint64_t FrameAt(int64_t usec) const {
    return static_cast<uint64_t>(static_cast<double>(usec - start_) * frames_per_usec_);
  }
  // The monotonic time at which stream frame `frame` is written.
  int64_t TimeOfFrame(uint64_t frame) const {
    return start_ + static_cast<int64_t>(static_cast<double>(frame) / frames_per_usec_);
  }

  // Writes until `done` is set (or the reader goes away): false on a failed
  // write.
  bool Run(const Fill& fill, const std::atomic<bool>& done, int64_t start = 0) {
    start_ = start != 0 ? start : MonotonicUsec();
    std::vector<int16_t> piece(piece_);
    uint64_t written = 0;
    while (!done.load()) {
      // A piece goes out once the card has recorded all of it, as a real
      // card's does: sound handed over before its time would read as early.
      const uint64_t due = FrameAt(MonotonicUsec());
      while (written + piece_ <= due) {
        fill(written, piece.data(), piece.size());
        const char* p = reinterpret_cast<const char*>(piece.data());
        size_t left = piece.size() * sizeof(int16_t);
        while (left > 0) {
          const ssize_t n = write(fd_, p, left);
          if (n < 0 && errno == EINTR) {
            if (done.load()) return true;
            continue;
          }
          if (n <= 0) return false;
          p += n;
          left -= static_cast<size_t>(n);
        }
        written += piece.size();
      }
      const int64_t next = TimeOfFrame(written + piece_);
      timespec ts{next / 1000000, (next % 1000000) * 1000};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
      }
    }
    return true;
  }

 private:
  int fd_;
  double frames_per_usec_;
  size_t piece_;
  int64_t start_ = 0;
};

}  // namespace quorvane::bench
