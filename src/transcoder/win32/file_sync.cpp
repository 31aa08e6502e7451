// FileSync on Windows: the file held open for writing (shared with the
// muxer's own handle) so that FlushFileBuffers can push it to the disk, and
// the path checked to still name the same file (volume and file index).
// The folder entry needs no flush of its own there: NTFS logs it.
#include "transcoder/file_sync.h"

#include <windows.h>

#include <cerrno>

#include "platform/win32/utf16.h"

extern "C" {
#include <libavutil/error.h>
}

namespace quorvane::transcoder {

namespace {

HANDLE AsHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION ia{};
  BY_HANDLE_FILE_INFORMATION ib{};
  return GetFileInformationByHandle(a, &ia) && GetFileInformationByHandle(b, &ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

int ErrorOfLastCall() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NOT_READY:
      return AVERROR(ENOENT);
    case ERROR_ACCESS_DENIED:
      return AVERROR(EACCES);
    case ERROR_DISK_FULL:
      return AVERROR(ENOSPC);
    default:
      return AVERROR(EIO);
  }
}

HANDLE OpenShared(const std::string& path, DWORD access) {
  return CreateFileW(platform::Utf8ToWide(path).c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

FileSync::~FileSync() { Close(); }

int FileSync::Open(const std::string& path) {
  Close();
  path_ = path;
  HANDLE file = OpenShared(path, GENERIC_READ | GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE) return ErrorOfLastCall();
  // Kernel handles are 32-bit values even in 64-bit processes.
  fd_ = static_cast<int>(reinterpret_cast<intptr_t>(file));
  error_ = 0;
  folderSynced_ = true;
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
    CloseHandle(AsHandle(fd_));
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
  if (!FlushFileBuffers(AsHandle(fd_))) err = ErrorOfLastCall();
  if (err == 0) {
    // The path must still name this file: a removed file or folder, or a
    // drive taken away, leaves the writes going nowhere a user can find.
    HANDLE now = OpenShared(path_, 0);
    if (now == INVALID_HANDLE_VALUE) {
      err = AVERROR(ENOENT);
    } else {
      if (!SameFile(now, AsHandle(fd_))) err = AVERROR(ENOENT);
      CloseHandle(now);
    }
  }
  if (err < 0) {
    int expected = 0;
    error_.compare_exchange_strong(expected, err);
  }
}

}  // namespace quorvane::transcoder
