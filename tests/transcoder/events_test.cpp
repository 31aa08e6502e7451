// Events reach the owner's thread through its dispatcher; a waiting Stop runs
// them meanwhile, so it cannot deadlock against a worker waiting for one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "transcoder/ff_encoder.h"
#include "transcoder/probe_util.h"

using namespace quorvane::transcoder;

namespace {

// Wakes a loop on the test's thread, as the command line's dispatcher does.
class CvDispatcher : public MainThreadDispatcher {
 public:
  void Wake() override {
    std::lock_guard guard(lock_);
    woken_ = true;
    cv_.notify_all();
  }
  // Runs the encoder's events for `duration` on this thread.
  void Pump(TFFEncoder& encoder, std::chrono::milliseconds duration) {
    auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
      {
        std::unique_lock guard(lock_);
        cv_.wait_until(guard, until, [&] { return woken_; });
        woken_ = false;
      }
      encoder.ProcessPendingEvents();
    }
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool woken_ = false;
};

struct Seen {
  std::thread::id startThread;
  int starts = 0;
  int progress = 0;
  int previews = 0;
  int offThread = 0;
  int64_t lastDuration = -1;
  bool durationWentBack = false;
  int previewWidth = 0, previewHeight = 0, previewStride = 0;
  bool previewHasPixels = false;
  std::vector<int> terminated;
};

void Attach(TFFEncoder& encoder, Seen& seen) {
  const auto me = std::this_thread::get_id();
  encoder.OnStart = [&seen](int) {
    seen.startThread = std::this_thread::get_id();
    ++seen.starts;
  };
  encoder.OnProgress = [&seen, me](const TProgressInfo& info) {
    if (std::this_thread::get_id() != me) ++seen.offThread;
    if (info.CurrentDuration < seen.lastDuration) seen.durationWentBack = true;
    seen.lastDuration = info.CurrentDuration;
    ++seen.progress;
  };
  encoder.OnPreviewBitmap = [&seen, me](const TPreviewInfo& info) {
    if (std::this_thread::get_id() != me) ++seen.offThread;
    ++seen.previews;
    seen.previewWidth = info.Bitmap->Width;
    seen.previewHeight = info.Bitmap->Height;
    seen.previewStride = info.Bitmap->Stride;
    for (int i = 0; i < info.Bitmap->Stride * info.Bitmap->Height && !seen.previewHasPixels; i += 97) {
      seen.previewHasPixels = info.Bitmap->Rgb[i] != 0;
    }
  };
  encoder.OnTerminate = [&seen, me](const TTerminateInfo& info) {
    if (std::this_thread::get_id() != me) ++seen.offThread;
    seen.terminated.push_back(info.TaskIndex);
  };
}

}  // namespace

TEST(EncoderEvents, RunOnTheOwnersThreadAndAWaitingStopRunsThem) {
  quorvane::testing::TempDir dir;
  const int threadsBefore = quorvane::testing::ThreadCount();
  CvDispatcher dispatcher;
  Seen seen;
  {
    TFFEncoder encoder(&dispatcher);
    Attach(encoder, seen);
    TInputOptions in;
    in.Options = "-f lavfi";
    // "realtime" paces the endless test picture at its own rate.
    int task = encoder.AddTask("testsrc=size=320x240:rate=25,realtime,format=bgra", in);
    ASSERT_GE(task, 0) << encoder.LastErrMsg();
    TOutputOptions out;
    out.Options = " -c:v libx264 -pix_fmt yuv420p -preset ultrafast";
    ASSERT_GE(encoder.SetOutput(task, dir.File("events.mp4"), out), 0) << encoder.LastErrMsg();
    encoder.SetPreviewBitmap(true);
    encoder.SetProgressInterval(100);
    ASSERT_TRUE(encoder.Start(1));
    EXPECT_EQ(seen.starts, 1);  // raised inside Start
    EXPECT_EQ(seen.startThread, std::this_thread::get_id());
    EXPECT_TRUE(encoder.Working());

    dispatcher.Pump(encoder, std::chrono::milliseconds(700));
    encoder.Pause();
    EXPECT_TRUE(encoder.Paused());
    dispatcher.Pump(encoder, std::chrono::milliseconds(150));  // let a last event in flight finish
    const int progressWhenPaused = seen.progress;
    dispatcher.Pump(encoder, std::chrono::milliseconds(400));
    EXPECT_EQ(seen.progress, progressWhenPaused);  // the worker is suspended
    encoder.Resume();
    EXPECT_FALSE(encoder.Paused());
    dispatcher.Pump(encoder, std::chrono::milliseconds(300));

    // Nothing pumps now but the waiting Stop itself.
    encoder.Stop(true);
    EXPECT_EQ(seen.terminated, (std::vector<int>{0, -1}));
    EXPECT_TRUE(encoder.Working());  // until the list is cleared
    encoder.ClearTasks();
    EXPECT_FALSE(encoder.Working());
    EXPECT_FALSE(encoder.Paused());
  }
  EXPECT_EQ(seen.offThread, 0);
  EXPECT_GE(seen.progress, 3);
  EXPECT_FALSE(seen.durationWentBack);
  EXPECT_GE(seen.previews, 3);
  EXPECT_EQ(seen.previewWidth, 320);
  EXPECT_EQ(seen.previewHeight, 240);
  EXPECT_EQ(seen.previewStride, 320 * 3);
  EXPECT_TRUE(seen.previewHasPixels);
  EXPECT_EQ(quorvane::testing::ThreadCount(), threadsBefore);
  // The file was closed properly: it probes, and its length is the time
  // spent recording less the pause.
  auto v = quorvane::testing::Probe(dir.File("events.mp4"));
  EXPECT_EQ(v["codec_name"], "h264");
  EXPECT_GT(std::stod(v["duration"]), 0.5);
  EXPECT_EQ(quorvane::testing::DecodeErrors(dir.File("events.mp4")), "");
}

TEST(EncoderEvents, StartWithNothingToStartFails) {
  TFFEncoder encoder;
  EXPECT_FALSE(encoder.Start(1));
  EXPECT_FALSE(encoder.LastErrMsg().empty());
  EXPECT_FALSE(encoder.Working());
  encoder.Stop(true);  // harmless when nothing runs
  encoder.ClearTasks();
}
