#include "transcoder/mp4_duration.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#ifdef _WIN32
#include <io.h>

#include "platform/win32/utf16.h"
#endif

namespace quorvane::transcoder {

namespace {

#ifdef _WIN32
// The C runtime of Windows: the file by its wide name, in binary mode, and
// positioned reads and writes made of a seek and a transfer.
int OpenForStamp(const std::string& path) {
  return ::_wopen(platform::Utf8ToWide(path).c_str(), _O_RDWR | _O_BINARY);
}
ssize_t ReadAt(int fd, void* data, size_t size, int64_t offset) {
  if (::_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  return ::_read(fd, data, static_cast<unsigned>(size));
}
ssize_t WriteAt(int fd, const void* data, size_t size, int64_t offset) {
  if (::_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  return ::_write(fd, data, static_cast<unsigned>(size));
}
#else
int OpenForStamp(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); }
ssize_t ReadAt(int fd, void* data, size_t size, int64_t offset) {
  return ::pread(fd, data, size, static_cast<off_t>(offset));
}
ssize_t WriteAt(int fd, const void* data, size_t size, int64_t offset) {
  return ::pwrite(fd, data, size, static_cast<off_t>(offset));
}
#endif

struct Box {
  size_t offset = 0;  // of the box's size field
  size_t size = 0;
  size_t body = 0;  // offset of what follows the box's header
};

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  Put32(b, at, static_cast<uint32_t>(v >> 32));
  Put32(b, at + 4, static_cast<uint32_t>(v));
}

// The first box of `type` among the boxes in [begin, end) of `b`; only
// 32-bit sizes (the header of a fragmented file uses no others).
std::optional<Box> Find(const std::vector<uint8_t>& b, size_t begin, size_t end, const char* type) {
  size_t at = begin;
  while (at + 8 <= end) {
    const size_t size = Get32(b, at);
    if (size < 8 || at + size > end) return std::nullopt;
    if (std::memcmp(&b[at + 4], type, 4) == 0) return Box{at, size, at + 8};
    at += size;
  }
  return std::nullopt;
}

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::string StampFragmentedMp4Duration(const std::string& path, int64_t durationUs) {
  if (durationUs <= 0) return {};
  const int fd = OpenForStamp(path);
  if (fd < 0) return Errno("cannot open the file to stamp its length");
  // ftyp and moov come first; the moov of a fragmented file is small.
  std::vector<uint8_t> head(64 * 1024);
  const ssize_t got = ReadAt(fd, head.data(), head.size(), 0);
  std::string reason;
  std::optional<Box> moov, mvhd, mvex, udta;
  if (got < 0) {
    reason = Errno("cannot read the file's header");
  } else {
    moov = Find(head, 0, static_cast<size_t>(got), "moov");
    if (moov) {
      const size_t end = moov->offset + moov->size;
      mvhd = Find(head, moov->body, end, "mvhd");
      mvex = Find(head, moov->body, end, "mvex");
      udta = Find(head, moov->body, end, "udta");
    }
    if (!mvhd || !mvex || mvhd->size < 32) reason = "the file's header is not a fragmented MP4 header";
  }
  if (reason.empty()) {
    const size_t begin = moov->offset;
    const size_t end = moov->offset + moov->size;
    // mvhd: version, flags, creation and modification times, time scale,
    // duration (32 or 64 bits after version 0 or 1).
    const bool wide = head[mvhd->body] == 1;
    const size_t scaleAt = mvhd->body + 4 + (wide ? 16 : 8);
    const uint32_t scale = Get32(head, scaleAt);
    const uint64_t duration =
        scale ? static_cast<uint64_t>((durationUs * int64_t{scale} + 500'000) / 1'000'000) : 0;
    if (wide) {
      Put64(head, scaleAt + 4, duration);
    } else {
      Put32(head, scaleAt + 4, duration > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(duration));
    }
    // mvex followed directly by udta: the two become mvex with mehd first
    // and a free box over what is left. The moov keeps its size.
    constexpr size_t kMehdSize = 20;
    if (!Find(head, mvex->body, mvex->offset + mvex->size, "mehd") && udta &&
        udta->offset == mvex->offset + mvex->size && udta->size >= kMehdSize + 8) {
      std::vector<uint8_t> merged(mvex->size + udta->size, 0);
      const size_t mvexSize = mvex->size + kMehdSize;
      Put32(merged, 0, static_cast<uint32_t>(mvexSize));
      std::memcpy(&merged[4], "mvex", 4);
      Put32(merged, 8, kMehdSize);
      std::memcpy(&merged[12], "mehd", 4);
      merged[16] = 1;  // version 1: a 64-bit duration
      Put64(merged, 20, duration);
      std::memcpy(&merged[28], &head[mvex->body], mvex->size - 8);
      Put32(merged, mvexSize, static_cast<uint32_t>(merged.size() - mvexSize));
      std::memcpy(&merged[mvexSize + 4], "free", 4);
      std::memcpy(&head[mvex->offset], merged.data(), merged.size());
    }
    const ssize_t put = WriteAt(fd, &head[begin], end - begin, static_cast<int64_t>(begin));
    if (put != static_cast<ssize_t>(end - begin))
      reason = put < 0 ? Errno("cannot stamp the file's length") : "cannot stamp the file's length";
  }
  if (::close(fd) != 0 && reason.empty()) reason = Errno("cannot stamp the file's length");
  return reason;
}

}  // namespace quorvane::transcoder
