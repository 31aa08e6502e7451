// The camera's driver buffers lent out as frames: when each goes back to the
// driver, and that a frame may outlive the camera.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/v4l2/v4l2_buffers.h"

namespace {

using quorvane::platform::CameraFrame;
using quorvane::platform::V4l2Buffers;

constexpr size_t kLength = 4096;

// Four anonymous mappings in the place of the driver's, a pipe end in the
// place of the device, and a driver queue that records what comes back.
struct FakeCamera {
  explicit FakeCamera(int requeue_result = 0) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    device = fds[0];
    close(fds[1]);
    std::vector<V4l2Buffers::Mapping> maps;
    for (int i = 0; i < 4; ++i) {
      void* p = mmap(nullptr, kLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      EXPECT_NE(p, MAP_FAILED);
      std::memset(p, 'a' + i, kLength);
      maps.push_back({p, kLength});
    }
    buffers = V4l2Buffers::Create(
        device, std::move(maps),
        [this, requeue_result](unsigned index) {
          requeued.push_back(index);
          return requeue_result;
        },
        2);
  }
  bool DeviceOpen() const { return fcntl(device, F_GETFD) != -1; }

  int device = -1;
  std::vector<unsigned> requeued;
  std::shared_ptr<V4l2Buffers> buffers;
};

TEST(CameraBuffers, KeptFramesGoBackWhenReleasedAndTheDriverKeepsTwo) {
  FakeCamera cam;
  CameraFrame first = cam.buffers->Take(0, 100);
  CameraFrame second = cam.buffers->Take(1, 200);
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(first.may_keep());
  EXPECT_TRUE(second.may_keep());
  EXPECT_EQ(second.size(), 200u);
  EXPECT_EQ(second.capacity(), kLength);
  EXPECT_EQ(second.data()[0], 'b');
  {
    // Two held: a third would leave the driver one buffer, so it is lent
    // for the call only and goes back as soon as it is dropped.
    CameraFrame third = cam.buffers->Take(2, 300);
    EXPECT_FALSE(third.may_keep());
  }
  EXPECT_EQ(cam.requeued, (std::vector<unsigned>{2}));

  CameraFrame moved = std::move(second);
  EXPECT_TRUE(second.empty());
  moved.Release();
  first = CameraFrame();
  EXPECT_EQ(cam.requeued, (std::vector<unsigned>{2, 1, 0}));
  EXPECT_TRUE(cam.buffers->Take(3, 10).may_keep());
}

TEST(CameraBuffers, AFrameOutlivesTheCameraAndIsNotQueuedAfterItStopped) {
  FakeCamera cam;
  CameraFrame held = cam.buffers->Take(2, 50);
  cam.buffers->Stop();
  cam.buffers.reset();  // the camera is gone
  EXPECT_TRUE(cam.DeviceOpen()) << "the device must stay open while a frame holds its buffer";
  EXPECT_EQ(held.data()[49], 'c');
  held.Release();
  EXPECT_TRUE(cam.requeued.empty());
  EXPECT_FALSE(cam.DeviceOpen()) << "the last holder closes the device";
}

TEST(CameraBuffers, BadBuffersGoBackAtOnceAndFailuresAreReportedOnce) {
  struct Case {
    unsigned index;
    size_t size;
  };
  for (const Case c : {Case{0, 0}, Case{1, kLength + 1}, Case{7, 10}}) {
    FakeCamera cam;
    EXPECT_TRUE(cam.buffers->Take(c.index, c.size).empty());
    EXPECT_EQ(cam.requeued, (std::vector<unsigned>{c.index}));
  }
  FakeCamera refusing(-EIO);
  refusing.buffers->Take(0, 10).Release();
  refusing.buffers->Take(1, 10).Release();
  EXPECT_EQ(refusing.buffers->TakeError(), -EIO);
  EXPECT_EQ(refusing.buffers->TakeError(), 0);
}

}  // namespace
