// The encoding thread of the video path: pictures reach the work in order,
// the queue holds no more than asked, and the first failure ends the work
// and reaches the side that hands pictures on.
#include "transcoder/encode_stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

using namespace quorvane::transcoder;

namespace {

// A small picture with a buffer, so that each queued copy holds a reference.
struct Picture {
  Picture() {
    frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_GRAY8;
    frame->width = 4;
    frame->height = 4;
    av_frame_get_buffer(frame, 0);
  }
  ~Picture() { av_frame_free(&frame); }
  AVFrame* frame;
};

TEST(EncodeStage, EveryPictureReachesTheWorkInOrderBeforeFinishReturns) {
  Picture picture;
  std::vector<int64_t> seen;
  EncodeStage stage;
  ASSERT_EQ(stage.Start(
                [&](AVFrame* f) {
                  seen.push_back(f->pts);
                  av_frame_unref(f);
                  return 0;
                },
                2),
            "");
  for (int64_t pts = 0; pts < 50; ++pts) ASSERT_EQ(stage.Push(picture.frame, pts), 0);
  EXPECT_EQ(stage.Finish(), 0);
  ASSERT_EQ(seen.size(), 50u);
  for (int64_t pts = 0; pts < 50; ++pts) EXPECT_EQ(seen[pts], pts);
  // The copies are references of their own: the caller's picture is untouched.
  EXPECT_EQ(picture.frame->pts, AV_NOPTS_VALUE);
  EXPECT_EQ(av_buffer_get_ref_count(picture.frame->buf[0]), 1);
  EXPECT_EQ(stage.Push(picture.frame, 50), AVERROR_EXIT);
}

TEST(EncodeStage, PushWaitsWhileTheQueueIsFull) {
  Picture picture;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  EncodeStage stage;
  ASSERT_EQ(stage.Start(
                [&](AVFrame*) {
                  ++started;
                  released.wait();
                  return 0;
                },
                2),
            "");
  // One picture in the work and two waiting fill the stage.
  for (int64_t pts = 0; pts < 3; ++pts) ASSERT_EQ(stage.Push(picture.frame, pts), 0);
  auto fourth = std::async(std::launch::async, [&] { return stage.Push(picture.frame, 3); });
  EXPECT_EQ(fourth.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(fourth.get(), 0);
  EXPECT_EQ(stage.Finish(), 0);
  EXPECT_EQ(started.load(), 4);
}

TEST(EncodeStage, TheFirstFailureEndsTheWorkAndIsReturnedToBothSides) {
  Picture picture;
  std::vector<int64_t> seen;
  EncodeStage stage;
  ASSERT_EQ(stage.Start(
                [&](AVFrame* f) {
                  seen.push_back(f->pts);
                  return f->pts == 2 ? AVERROR(ENOSPC) : 0;
                },
                1),
            "");
  int err = 0;
  for (int64_t pts = 0; pts < 100 && err == 0; ++pts) err = stage.Push(picture.frame, pts);
  EXPECT_EQ(err, AVERROR(ENOSPC));
  EXPECT_EQ(stage.Finish(), AVERROR(ENOSPC));
  EXPECT_EQ(seen, (std::vector<int64_t>{0, 1, 2}));
  // Whatever was still queued has been let go.
  EXPECT_EQ(av_buffer_get_ref_count(picture.frame->buf[0]), 1);
}

TEST(EncodeStage, StopLetsGoOfWaitingPicturesWithoutWorkingOnThem) {
  Picture picture;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> inWork;
  std::atomic<int> calls{0};
  EncodeStage stage;
  ASSERT_EQ(stage.Start(
                [&](AVFrame*) {
                  if (calls++ == 0) inWork.set_value();
                  released.wait();
                  return 0;
                },
                3),
            "");
  ASSERT_EQ(stage.Push(picture.frame, 0), 0);
  inWork.get_future().wait();
  for (int64_t pts = 1; pts < 4; ++pts) ASSERT_EQ(stage.Push(picture.frame, pts), 0);
  auto stopped = std::async(std::launch::async, [&] { stage.Stop(); });
  // A push into the full queue returns once the stop has been asked for.
  EXPECT_EQ(stage.Push(picture.frame, 4), AVERROR_EXIT);
  release.set_value();
  stopped.get();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(av_buffer_get_ref_count(picture.frame->buf[0]), 1);
}

}  // namespace
