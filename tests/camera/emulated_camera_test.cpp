// The emulated camera itself, driven through the V4L2 calls as a program
// would (it is preloaded into this process): what it offers, how it adjusts a
// request, and one buffer streamed, filled and read back.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "camera/camera_pattern.h"
#include "camera/emulated_camera.h"

namespace {

namespace pattern = quorvane::testing::camera_pattern;

// One handle is used from start to end, and each step relies on the state the steps before it
// left, so their order matters: the format is read back before buffers exist, and the buffers are
// queued before streaming starts.
TEST(EmulatedCamera, AnswersAsACaptureDriver) {
  // The marker is looked up in the objects loaded into the process. Without the preload, open
  // would reach the machine's real devices, so the test skips instead of failing.
  if (dlsym(RTLD_DEFAULT, quorvane::testing::kEmulatedCameraMarker) == nullptr) {
    GTEST_SKIP() << "the emulated camera is not loaded (run through ctest)";
  }
  const int fd = open("/dev/video40", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0) << errno;

  v4l2_capability cap{};
  ASSERT_EQ(ioctl(fd, VIDIOC_QUERYCAP, &cap), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(cap.card), "Emulated Camera");
  EXPECT_EQ(cap.device_caps, static_cast<uint32_t>(V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING));

  std::vector<uint32_t> formats;
  v4l2_fmtdesc d{};
  d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // The zeroed descriptor starts at index 0, and the call fails once the index passes the last
  // entry, which ends the loop.
  for (; ioctl(fd, VIDIOC_ENUM_FMT, &d) == 0; ++d.index) formats.push_back(d.pixelformat);
  EXPECT_EQ(formats, (std::vector<uint32_t>{V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG}));
  std::vector<uint32_t> widths, rates;
  v4l2_frmsizeenum size{};
  size.pixel_format = V4L2_PIX_FMT_MJPEG;
  for (; ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) widths.push_back(size.discrete.width);
  EXPECT_EQ(widths, (std::vector<uint32_t>{640, 1280}));
  v4l2_frmivalenum interval{};
  interval.pixel_format = V4L2_PIX_FMT_YUYV;
  interval.width = 1280;
  interval.height = 720;
  for (; ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index) {
    // An interval is in seconds per frame, so the rate is its inverse: 1/30 gives 30.
    rates.push_back(interval.discrete.denominator / interval.discrete.numerator);
  }
  EXPECT_EQ(rates, (std::vector<uint32_t>{30, 15}));

  // A request is adjusted to what is offered; only S_FMT keeps it.
  v4l2_format f{};
  // The width 1000 lies nearer to 1280 (280 away) than to 640 (360 away), and H.264 is not in the
  // default format list, so YUYV comes back.
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  f.fmt.pix.width = 1000;
  f.fmt.pix.height = 700;
  f.fmt.pix.pixelformat = V4L2_PIX_FMT_H264;
  ASSERT_EQ(ioctl(fd, VIDIOC_TRY_FMT, &f), 0);
  EXPECT_EQ(f.fmt.pix.width, 1280u);
  EXPECT_EQ(f.fmt.pix.pixelformat, static_cast<uint32_t>(V4L2_PIX_FMT_YUYV));
  // This overwrites the tried values in f with the current format, still 640 wide, at two bytes a
  // pixel: 640 * 2 = 1280 per line.
  ASSERT_EQ(ioctl(fd, VIDIOC_G_FMT, &f), 0);
  EXPECT_EQ(f.fmt.pix.width, 640u);
  EXPECT_EQ(f.fmt.pix.bytesperline, 1280u);
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  parm.parm.capture.timeperframe = v4l2_fract{1, 15};
  ASSERT_EQ(ioctl(fd, VIDIOC_S_PARM, &parm), 0);
  EXPECT_EQ(parm.parm.capture.timeperframe.denominator, 15u);

  v4l2_requestbuffers req{};
  req.count = 1;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  ASSERT_EQ(ioctl(fd, VIDIOC_REQBUFS, &req), 0);
  EXPECT_EQ(req.count, 2u) << "at least two buffers";
  // f still holds the format already in force, so even a request that changes nothing is refused.
  ASSERT_EQ(ioctl(fd, VIDIOC_S_FMT, &f), -1);
  EXPECT_EQ(errno, EBUSY) << "the format is fixed while buffers exist";
  std::vector<uint8_t*> maps;
  for (unsigned i = 0; i < req.count; ++i) {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = i;
    ASSERT_EQ(ioctl(fd, VIDIOC_QUERYBUF, &b), 0);
    // The offset from QUERYBUF tells mmap which buffer is meant. Maps are pushed in index order,
    // so maps[b.index] later finds the dequeued one.
    void* m = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
    ASSERT_NE(m, MAP_FAILED);
    maps.push_back(static_cast<uint8_t*>(m));
    ASSERT_EQ(ioctl(fd, VIDIOC_QBUF, &b), 0);
  }
  v4l2_buffer b{};
  b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  b.memory = V4L2_MEMORY_MMAP;
  ASSERT_EQ(ioctl(fd, VIDIOC_DQBUF, &b), -1);
  EXPECT_EQ(errno, EINVAL) << "not streaming yet";
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  ASSERT_EQ(ioctl(fd, VIDIOC_STREAMON, &type), 0);
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  ASSERT_EQ(ioctl(fd, VIDIOC_DQBUF, &b), 0);
  EXPECT_EQ(b.sequence, 0u);
  EXPECT_EQ(b.bytesused, 640u * 480u * 2u);
  // The luma of the packed picture, as grey.
  std::vector<uint8_t> grey(640 * 480);
  // YUYV stores Y0 U Y1 V, so luma sits at the even bytes: pixel 1 is at byte 2.
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = maps[b.index][i * 2];
  const auto reading = pattern::Read(grey.data(), 640, 480, 640);
  ASSERT_TRUE(reading.has_value());
  EXPECT_EQ(reading->sequence, 0u);
  EXPECT_EQ(reading->camera, 0u);
  ASSERT_EQ(ioctl(fd, VIDIOC_STREAMOFF, &type), 0);
  // The zero timeout makes poll report the present state without waiting.
  EXPECT_EQ(poll(&p, 1, 0), 0) << "nothing left to dequeue";
  for (uint8_t* m : maps) munmap(m, 640 * 480 * 2);
  EXPECT_EQ(close(fd), 0);
}

}  // namespace
