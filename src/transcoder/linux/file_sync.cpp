// FileSync on Linux: fdatasync on a read-only descriptor of the file, the
// path checked by device and inode, and the folder's entry synced once.
#include "transcoder/file_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace quorvane::transcoder {

int FileSync::OpenFile() {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    const int err = AVERROR(errno);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return err;
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  folderSynced_ = false;
  return 0;
}

void FileSync::CloseFile() { ::close(fd_); }

int FileSync::FlushAndCheck() {
  if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) return AVERROR(errno);
  // The path must still name this file: a removed file or folder, or a
  // drive taken away, leaves the writes going nowhere a user can find.
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return AVERROR(errno == ENOENT || errno == ENOTDIR ? ENOENT : errno);
  if (st.st_dev != device_ || st.st_ino != inode_) return AVERROR(ENOENT);
  // The first time, the folder's entry for the new file goes to the disk
  // too: after a power cut the file must still have its name.
  if (!folderSynced_) {
    const size_t slash = path_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    folderSynced_ = true;
  }
  return 0;
}

}  // namespace quorvane::transcoder
