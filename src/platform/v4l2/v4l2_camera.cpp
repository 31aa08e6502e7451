#include "platform/v4l2/v4l2_camera.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace quorvane::platform {

namespace {

int Xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

// The text of a negative errno value (strerror_r underneath: thread-safe).
std::string ErrnoText(int err) { return std::generic_category().message(-err); }

// Sets YUYV, else MJPEG, at the camera's current size `fmt`; false when it
// takes neither. `*refused` is then the errno with which the driver refused
// to set a format (a camera busy in another program), or 0 when it answered
// with formats of its own (a camera that offers only H.264, say).
bool ChooseFormat(int fd, const v4l2_format& fmt, CameraFormat& out, int* refused) {
  *refused = 0;
  for (uint32_t pixfmt : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG}) {
    v4l2_format f = fmt;
    f.fmt.pix.pixelformat = pixfmt;
    f.fmt.pix.field = V4L2_FIELD_ANY;
    if (Xioctl(fd, VIDIOC_S_FMT, &f) < 0) {
      *refused = errno;
      continue;
    }
    if (f.fmt.pix.pixelformat == pixfmt) {
      if (f.fmt.pix.width == 0 || f.fmt.pix.height == 0) return false;
      out.width = f.fmt.pix.width;
      out.height = f.fmt.pix.height;
      out.mjpeg = pixfmt == V4L2_PIX_FMT_MJPEG;
      return true;
    }
  }
  return false;
}

// The camera's frame interval, when it tells one.
void ReadFrameRate(int fd, CameraFormat& out) {
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(fd, VIDIOC_G_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator > 0 &&
      parm.parm.capture.timeperframe.denominator > 0) {
    out.rate_num = static_cast<int>(parm.parm.capture.timeperframe.denominator);
    out.rate_den = static_cast<int>(parm.parm.capture.timeperframe.numerator);
  }
}

}  // namespace

std::unique_ptr<V4l2Camera> V4l2Camera::Open(const std::string& path, int* code, std::string* reason) {
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *code = -errno;
    *reason = "Could not open video device " + path + ": " + ErrnoText(*code);
    return nullptr;
  }
  std::unique_ptr<V4l2Camera> camera(new V4l2Camera(fd));
  v4l2_capability cap{};
  if (Xioctl(fd, VIDIOC_QUERYCAP, &cap) < 0 || !(cap.capabilities & V4L2_CAP_VIDEO_CAPTURE) ||
      !(cap.capabilities & V4L2_CAP_STREAMING)) {
    *code = -EIO;
    *reason = path + " is not a streaming video capture device";
    return nullptr;
  }
  v4l2_format probe{};
  probe.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(fd, VIDIOC_G_FMT, &probe) < 0) {
    *code = -EIO;
    *reason = "Could not read the format of " + path;
    return nullptr;
  }
  int refused = 0;
  if (!ChooseFormat(fd, probe, camera->format_, &refused)) {
    *code = refused != 0 ? -refused : -EIO;
    *reason = refused != 0 ? "Could not set the format of " + path + ": " + ErrnoText(-refused)
                           : path + " offers neither YUYV nor MJPEG frames";
    return nullptr;
  }
  ReadFrameRate(fd, camera->format_);
  if (const int err = camera->MapBuffers(path, reason); err < 0) {
    *code = err;
    return nullptr;
  }
  return camera;
}

int V4l2Camera::MapBuffers(const std::string& path, std::string* reason) {
  v4l2_requestbuffers req{};
  req.count = kBuffers;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (Xioctl(fd_, VIDIOC_REQBUFS, &req) < 0 || req.count == 0) {
    *reason = "Could not get capture buffers from " + path;
    return -EIO;
  }
  reason->clear();
  std::vector<V4l2Buffers::Mapping> maps;
  auto fail = [&maps](int err) {
    for (const V4l2Buffers::Mapping& m : maps) munmap(m.start, m.length);
    return err;
  };
  for (unsigned i = 0; i < req.count && i < kBuffers; ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (Xioctl(fd_, VIDIOC_QUERYBUF, &buf) < 0) return fail(-EIO);
    void* start = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
    if (start == MAP_FAILED) return fail(-ENOMEM);
    maps.push_back({start, buf.length});
    if (Xioctl(fd_, VIDIOC_QBUF, &buf) < 0) return fail(-EIO);
  }
  const int fd = fd_;
  auto requeue = [fd](unsigned index) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = index;
    // The driver's reason: ENODEV once the camera is unplugged.
    return Xioctl(fd, VIDIOC_QBUF, &buf) < 0 ? -errno : 0;
  };
  // From here on the buffers own the device: it stays open while a frame
  // holds one of them.
  buffers_ = V4l2Buffers::Create(fd_, std::move(maps), std::move(requeue), kKeepQueued);
  return 0;
}

int V4l2Camera::Start(FrameSink on_frame, ErrorSink on_error, std::string* reason) {
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(fd_, VIDIOC_STREAMON, &type) < 0) {
    *reason = "Could not start the camera: " + ErrnoText(-errno);
    return -EIO;
  }
  streaming_ = true;
  on_frame_ = std::move(on_frame);
  on_error_ = std::move(on_error);
  thread_ = std::thread([this] { Run(); });
  return 0;
}

void V4l2Camera::Run() {
  while (!stopping_) {
    // A buffer a released frame could not give back ends the streaming too.
    if (const int err = buffers_->TakeError(); err < 0) {
      on_error_(err);
      return;
    }
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = poll(&pfd, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      on_error_(-errno);
      return;
    }
    if (ready == 0) continue;
    // On an error or a hang-up too: the buffers filled before it are still
    // handed over, and then the dequeue tells the driver's reason (ENODEV for
    // a camera unplugged).
    const bool broken = (pfd.revents & (POLLERR | POLLHUP)) != 0;
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(fd_, VIDIOC_DQBUF, &buf) < 0) {
      const int err = errno;
      if (err == EAGAIN && !broken) continue;
      on_error_(err == EAGAIN ? -EIO : -err);
      return;
    }
    // A frame the sink did not keep goes back to the driver at the end of
    // this block.
    CameraFrame frame = buffers_->Take(buf.index, buf.bytesused);
    if (!frame.empty()) on_frame_(frame);
  }
}

V4l2Camera::~V4l2Camera() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (buffers_) {
    // Frames still held are not queued again when released.
    buffers_->Stop();
    if (streaming_) {
      v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      Xioctl(fd_, VIDIOC_STREAMOFF, &type);
    }
  } else if (fd_ >= 0) {
    close(fd_);
  }
}

}  // namespace quorvane::platform
