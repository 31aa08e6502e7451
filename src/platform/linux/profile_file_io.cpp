// The settings file's reading and atomic replacing on Linux (POSIX files).
#include "platform/profile_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace quorvane::platform::profile_io {
namespace {

// A settings file is a few hundred bytes; anything larger than this is not
// one of ours and is treated as unreadable rather than loaded into memory.
constexpr off_t kMaxFileSize = 64 * 1024 * 1024;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int Close() {
    const int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ReadStatus ReadWholeFile(const std::string& path, std::string& content) {
  content.clear();
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? ReadStatus::kMissing : ReadStatus::kUnreadable;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
    return ReadStatus::kUnreadable;
  }
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      content.clear();
      return ReadStatus::kUnreadable;
    }
    content.append(buffer, static_cast<size_t>(n));
    if (content.size() > static_cast<size_t>(kMaxFileSize)) {
      content.clear();
      return ReadStatus::kUnreadable;
    }
  }
  return ReadStatus::kOk;
}

// Replaces `target` with `content` so that a reader (or a crash) sees either
// the old file or the new one, never a part: a new file in the same folder,
// flushed, then renamed over the old one.
bool ReplaceFile(const std::string& target, const std::string& content) {
  std::string folder = ".";
  std::string base = target;
  if (const auto slash = target.rfind('/'); slash != std::string::npos) {
    folder = slash == 0 ? "/" : target.substr(0, slash);
    base = target.substr(slash + 1);
  }
  if (base.empty()) return false;

  struct stat old {};
  const bool had_file = ::stat(target.c_str(), &old) == 0;
  if (had_file && !S_ISREG(old.st_mode)) return false;

  static std::atomic<unsigned> counter{0};
  std::string temp;
  int raw_fd = -1;
  for (int attempt = 0; attempt < 100 && raw_fd < 0; ++attempt) {
    temp = folder + "/." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
    // New files get 0666 less the umask, like any file the program creates.
    raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw_fd < 0 && errno != EEXIST) return false;
  }
  if (raw_fd < 0) return false;
  FileDescriptor fd(raw_fd);

  bool ok = true;
  if (had_file) {
    ok = ::fchmod(fd.get(), old.st_mode & 07777) == 0;
    // Keep the owner when we may (running as another user than the file's).
    if (ok && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
      (void)!::fchown(fd.get(), old.st_uid, old.st_gid);
    }
  }
  // Flushed before the rename, so that after a crash the name holds either
  // the old content or the whole new content.
  ok = ok && WriteAll(fd.get(), content) && ::fdatasync(fd.get()) == 0;
  ok = (fd.Close() == 0) && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// The file the path names: a symbolic link is followed, so that writing
// updates the linked file instead of replacing the link.
std::string ResolveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string resolved(real);
      std::free(real);
      return resolved;
    }
  }
  return path;
}

}  // namespace quorvane::platform::profile_io
