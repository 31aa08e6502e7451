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

int FileSync::OpenFile() {
  HANDLE file = OpenShared(path_, GENERIC_READ | GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE) return ErrorOfLastCall();
  // Kernel handles are 32-bit values even in 64-bit processes.
  fd_ = static_cast<int>(reinterpret_cast<intptr_t>(file));
  folderSynced_ = true;
  return 0;
}

void FileSync::CloseFile() { CloseHandle(AsHandle(fd_)); }

int FileSync::FlushAndCheck() {
  if (!FlushFileBuffers(AsHandle(fd_))) return ErrorOfLastCall();
  // The path must still name this file: a removed file or folder, or a
  // drive taken away, leaves the writes going nowhere a user can find.
  HANDLE now = OpenShared(path_, 0);
  if (now == INVALID_HANDLE_VALUE) return AVERROR(ENOENT);
  const bool same = SameFile(now, AsHandle(fd_));
  CloseHandle(now);
  return same ? 0 : AVERROR(ENOENT);
}

}  // namespace quorvane::transcoder
