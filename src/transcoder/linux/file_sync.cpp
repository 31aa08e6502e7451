#include "transcoder/file_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace quorvane::transcoder {

FileSync::~FileSync() { Close(); }

int FileSync::Open(const std::string& path) {
  Close();
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    const int err = AVERROR(errno);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return err;
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  error_ = 0;
  folderSynced_ = false;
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
    ::close(fd_);
    fd_ = -1;
  }
  return error_.load();
}

void FileSync::Loop() {
  std::unique_lock guard(lock_);
  while (true) {
    wake_.wait(guard, [this] { return requested_ || quit_; });
    if (quit_) return;
    requested_ = false;
    guard.unlock();
    SyncOnce();
    guard.lock();
  }
}

void FileSync::SyncOnce() {
  if (error_.load() < 0) return;
  int err = 0;
  if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) err = AVERROR(errno);
  struct stat st {};
  if (err == 0) {
    // The path must still name this file: a removed file or folder, or a
    // drive taken away, leaves the writes going nowhere a user can find.
    if (::stat(path_.c_str(), &st) != 0) {
      err = AVERROR(errno == ENOENT || errno == ENOTDIR ? ENOENT : errno);
    } else if (st.st_dev != device_ || st.st_ino != inode_) {
      err = AVERROR(ENOENT);
    }
  }
  // The first time, the folder's entry for the new file goes to the disk
  // too: after a power cut the file must still have its name.
  if (err == 0 && !folderSynced_) {
    const size_t slash = path_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    folderSynced_ = true;
  }
  if (err < 0) {
    int expected = 0;
    error_.compare_exchange_strong(expected, err);
  }
}

}  // namespace quorvane::transcoder
