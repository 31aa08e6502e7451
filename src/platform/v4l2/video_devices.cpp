/*
 * Scans /dev for videoN nodes, sorts them by number, then opens each one and asks the driver
 * whether that node captures video. A node that fails to open, fails the query or only offers
 * other functions is left out, and a failed directory scan keeps the nodes found before it.
 */
#include "platform/video_devices.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace quorvane::platform {
namespace {

// The N of "videoN", or -1 when the name is not of that form.
long VideoNodeNumber(const std::string& file_name) {
  constexpr std::string_view kPrefix = "video";
  if (file_name.size() <= kPrefix.size() || file_name.compare(0, kPrefix.size(), kPrefix) != 0) {
    return -1;
  }
  long number = -1;
  const char* first = file_name.data() + kPrefix.size();
  const char* last = file_name.data() + file_name.size();
  auto [end, ec] = std::from_chars(first, last, number);
  // The number must reach the end of the name: video12 gives 12, while video1a and a value too
  // large for long give -1.
  if (ec != std::errc() || end != last) return -1;
  return number;
}

// Closes the descriptor on every way out of QueryCapture; not copyable, so it is closed once.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool QueryCapture(const std::string& path, std::string& card_name) {
  FileDescriptor fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return false;
  v4l2_capability caps{};
  int rc;
  do {
    rc = ::ioctl(fd.get(), VIDIOC_QUERYCAP, &caps);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return false;
  // device_caps describes this node; capabilities the whole physical device.
  const uint32_t node_caps =
      (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities;
  if ((node_caps & V4L2_CAP_VIDEO_CAPTURE) == 0) return false;
  const auto* card = reinterpret_cast<const char*>(caps.card);
  // The driver's card field has a fixed size, so strnlen bounds the read should it hold no
  // terminator.
  card_name.assign(card, strnlen(card, sizeof caps.card));
  return true;
}

}  // namespace

std::vector<VideoDevice> ListVideoDevices() {
  std::vector<std::pair<long, std::string>> nodes;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file_name = it->path().filename().string();
    const long number = VideoNodeNumber(file_name);
    if (number >= 0) nodes.emplace_back(number, it->path().string());
  }
  // Sorting by number puts video2 before video10; by text it would come after.
  std::sort(nodes.begin(), nodes.end());

  std::vector<VideoDevice> devices;
  for (const auto& [number, path] : nodes) {
    std::string card_name;
    if (QueryCapture(path, card_name)) devices.push_back(VideoDevice{path, card_name});
  }
  return devices;
}

}  // namespace quorvane::platform
