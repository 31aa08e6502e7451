/*
 * Runs disk flushes on a background thread: Request sets a flag under the lock, Loop wakes and
 * calls SyncOnce with the lock released, and Close joins the thread before the last flush, so fd_
 * is never closed under a running one.
 */
#include "transcoder/file_sync.h"

// The flushing thread and its requests; opening, flushing and checking the
// file are each system's own (linux/, win32/).

namespace quorvane::transcoder {

FileSync::~FileSync() { Close(); }

int FileSync::Open(const std::string& path) {
  Close();
  path_ = path;
  if (const int err = OpenFile(); err < 0) return err;
  error_ = 0;
  quit_ = false;
  requested_ = false;
  thread_ = std::thread([this] { Loop(); });
  return 0;
}

void FileSync::Request() {
  if (fd_ < 0) return;
  {
    std::lock_guard guard(lock_);
    requested_ = true;
  }
  wake_.notify_one();
}

int FileSync::Close() {
  if (thread_.joinable()) {
    {
      std::lock_guard guard(lock_);
      quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  if (fd_ >= 0) {
    SyncOnce();
    CloseFile();
    fd_ = -1;
  }
  return error_.load();
}

void FileSync::Loop() {
  std::unique_lock guard(lock_);
  while (true) {
    wake_.wait(guard, [this] { return requested_ || quit_; });
    if (quit_) return;
    // Cleared before the flush, so a request arriving during it causes another round, while
    // several such requests merge into one.
    requested_ = false;
    guard.unlock();
    SyncOnce();
    guard.lock();
  }
}

void FileSync::SyncOnce() {
  if (error_.load() < 0) return;
  if (const int err = FlushAndCheck(); err < 0) {
    int expected = 0;
    error_.compare_exchange_strong(expected, err);
  }
}

}  // namespace quorvane::transcoder
