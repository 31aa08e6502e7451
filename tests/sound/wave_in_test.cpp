// The wave-in layer against the test desktop's sound server (a 440 Hz "sine"
// source and a null sink with its monitor).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound_sources.h"
#include "platform/wave_in.h"
#include "sound_test_util.h"

#include <sys/types.h>

extern "C" {
#include <libavutil/time.h>
}

namespace {

using namespace quorvane::platform;
using quorvane::sound_test::Background;
using quorvane::sound_test::PrivateServer;
using quorvane::sound_test::SourceIndex;

WaveFormat Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
  WaveFormat f;
  f.channels = channels;
  f.samples_per_sec = rate;
  f.bits_per_sample = bits;
  f.block_align = static_cast<uint16_t>(channels * bits / 8);
  f.avg_bytes_per_sec = rate * f.block_align;
  return f;
}

// What came back through the callback, in arrival order.
struct Returned {
  WaveHeader* header;
  uint32_t bytes;
  int64_t first_sample_time;
  int64_t returned_at;
  double loudness = 0;  // RMS of the first channel of 16-bit stereo, 0 to 1
};

// A device with four buffers that records what its callback sees and, while
// `requeue` is set, queues every returned buffer again.
class Recorder {
 public:
  Recorder(uint32_t buffer_bytes, bool requeue) : requeue_(requeue) {
    for (size_t i = 0; i < headers_.size(); ++i) {
      memory_[i].assign(buffer_bytes, 0);
      headers_[i].data = memory_[i].data();
      headers_[i].buffer_length = buffer_bytes;
      headers_[i].user = i;
    }
  }

  unsigned Open(uint32_t device, const WaveFormat& format, unsigned flags = 0) {
    const unsigned r = WaveInOpen(&handle_, device, &format, &Recorder::Callback, this, flags);
    if (r != kWaveNoError) return r;
    for (auto& h : headers_) {
      EXPECT_EQ(WaveInPrepareHeader(handle_, &h), kWaveNoError);
      EXPECT_EQ(WaveInAddBuffer(handle_, &h), kWaveNoError);
    }
    return kWaveNoError;
  }

  void Close() {
    if (handle_ == nullptr) return;
    {
      std::lock_guard lock(mutex_);
      requeue_ = false;
    }
    EXPECT_EQ(WaveInReset(handle_), kWaveNoError);
    EXPECT_EQ(WaveInClose(handle_), kWaveNoError);
    handle_ = nullptr;
  }

  ~Recorder() { Close(); }

  // Waits (generously) until `count` data messages have come back.
  bool WaitForData(size_t count) {
    std::unique_lock lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(20), [&] {
      return data_.size() >= count || closed_ > 0;
    }) && data_.size() >= count;
  }
  bool WaitForClose() {
    std::unique_lock lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(20), [&] { return closed_ > 0; });
  }

  WaveInHandle handle() const { return handle_; }
  // The test closed the handle itself.
  void Forget() { handle_ = nullptr; }
  std::vector<Returned> data() {
    std::lock_guard lock(mutex_);
    return data_;
  }
  int opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  int closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  int lost() {
    std::lock_guard lock(mutex_);
    return lost_;
  }
  // How many data messages had come when the source was last lost and when
  // the device was last opened (again).
  size_t lost_at() {
    std::lock_guard lock(mutex_);
    return lost_at_;
  }
  size_t opened_at() {
    std::lock_guard lock(mutex_);
    return opened_at_;
  }
  // Waits (generously) until `what` holds of the messages seen so far.
  template <class Pred>
  bool WaitUntil(Pred what) {
    std::unique_lock lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(20), [&] { return what(data_, opened_, lost_); });
  }
  const std::vector<uint8_t>& memory(size_t i) const { return memory_[i]; }
  // A copy of the first buffer that came back full: the slots themselves
  // are filled again, and the last one at the stop only in part.
  std::vector<uint8_t> first_full() {
    std::lock_guard lock(mutex_);
    return first_full_;
  }
  WaveHeader* header(size_t i) { return &headers_[i]; }

 private:
  static void Callback(WaveInHandle device, unsigned message, void* instance, WaveHeader* h) {
    auto* self = static_cast<Recorder*>(instance);
    bool requeue = false;
    {
      std::lock_guard lock(self->mutex_);
      if (message == kWimOpen) ++self->opened_;
      if (message == kWimClose) ++self->closed_;
      if (message == kWimLost) ++self->lost_, self->lost_at_ = self->data_.size();
      if (message == kWimOpen) self->opened_at_ = self->data_.size();
      if (message == kWimData) {
        self->data_.push_back(
            {h, h->bytes_recorded, h->first_sample_time, av_gettime_relative(), Loudness(h)});
        if (self->first_full_.empty() && h->bytes_recorded == h->buffer_length) {
          self->first_full_.assign(h->data, h->data + h->bytes_recorded);
        }
        requeue = self->requeue_;
      }
    }
    self->cond_.notify_all();
    if (requeue) {
      EXPECT_EQ(WaveInAddBuffer(device, h), kWaveNoError);
    }
  }

  std::array<std::vector<uint8_t>, 4> memory_;
  std::vector<uint8_t> first_full_;
  std::array<WaveHeader, 4> headers_{};
  WaveInHandle handle_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<Returned> data_;
  bool requeue_;
  int opened_ = 0;
  int closed_ = 0;
  int lost_ = 0;
  size_t lost_at_ = 0;
  size_t opened_at_ = 0;

  static double Loudness(const WaveHeader* h) {
    double sum = 0;
    const uint32_t frames = h->bytes_recorded / 4;
    for (uint32_t i = 0; i < frames; ++i) {
      const auto v = static_cast<int16_t>(h->data[4 * i] | (h->data[4 * i + 1] << 8));
      sum += static_cast<double>(v) * v;
    }
    return frames > 0 ? std::sqrt(sum / frames) / 32768.0 : 0;
  }
};

TEST(WaveIn, DeviceNumbersFollowTheServersSourceList) {
  const auto sources = ListSoundSources();
  ASSERT_TRUE(sources.has_value());
  EXPECT_EQ(WaveInGetNumDevs(), sources->size());
  ASSERT_TRUE(SourceIndex("sine").has_value());
  ASSERT_TRUE(SourceIndex("nullsink.monitor").has_value());
}

// Full buffers come back in the order they were queued, each full, stamped
// with the time of its first sample: consecutive stamps one buffer apart, and
// each stamp about one buffer's length before the buffer came back.
TEST(WaveIn, BuffersComeBackInOrderWithTheirFirstSampleTime) {
  const auto sine = SourceIndex("sine");
  ASSERT_TRUE(sine.has_value());
  struct Case {
    WaveFormat format;
    uint32_t bytes;
  };
  for (const Case& c : {Case{Pcm(2, 44100, 16), 16384 * 4}, Case{Pcm(1, 22050, 8), 8000}}) {
    SCOPED_TRACE(c.format.bits_per_sample);
    Recorder rec(c.bytes, true);
    ASSERT_EQ(rec.Open(*sine, c.format), kWaveNoError);
    EXPECT_EQ(rec.opened(), 1);
    ASSERT_EQ(WaveInStart(rec.handle()), kWaveNoError);
    ASSERT_TRUE(rec.WaitForData(10));
    rec.Close();
    EXPECT_EQ(rec.closed(), 1);

    const auto data = rec.data();
    const double buffer_usec = 1e6 * c.bytes / c.format.block_align / c.format.samples_per_sec;
    for (size_t i = 0; i < 10; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(data[i].header->user, i % 4);
      EXPECT_EQ(data[i].bytes, c.bytes);
      ASSERT_NE(data[i].first_sample_time, 0);
      // A buffer comes back only after its last sample was recorded; the
      // test sources hand their sound over in blocks of up to two seconds.
      const double age = data[i].returned_at - data[i].first_sample_time;
      EXPECT_GT(age, buffer_usec - 5000);
      EXPECT_LT(age, buffer_usec + 2500000);
      // One buffer apart, or less when the estimate of the source's clock
      // sharpens (the test sources hand over sound ahead of time at first).
      if (i > 0) {
        EXPECT_LT(data[i].first_sample_time - data[i - 1].first_sample_time, buffer_usec + 10000);
      }
    }
    // The samples are the source's 440 Hz tone, in the asked format.
    const std::vector<uint8_t> full = rec.first_full();
    ASSERT_EQ(full.size(), c.bytes);
    const auto samples =
        quorvane::sound_test::FirstChannel(full.data(), c.bytes, c.format.bits_per_sample, c.format.channels);
    EXPECT_NEAR(quorvane::sound_test::DominantFrequency(samples, c.format.samples_per_sec), 440, 2);
  }
}

TEST(WaveIn, ResetHandsBackEveryQueuedBufferInOrder) {
  const auto sine = SourceIndex("sine");
  ASSERT_TRUE(sine.has_value());
  Recorder rec(1 << 20, false);  // far more than is recorded before the reset
  ASSERT_EQ(rec.Open(*sine, Pcm(2, 44100, 16)), kWaveNoError);
  ASSERT_EQ(WaveInStart(rec.handle()), kWaveNoError);
  EXPECT_EQ(WaveInClose(rec.handle()), kWaveErrStillRecording);  // buffers still queued
  ASSERT_EQ(WaveInReset(rec.handle()), kWaveNoError);
  const auto data = rec.data();
  ASSERT_EQ(data.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(data[i].header->user, i);
    EXPECT_LT(data[i].bytes, 1u << 20);
    EXPECT_TRUE(data[i].header->flags & kWaveHdrDone);
    EXPECT_FALSE(data[i].header->flags & kWaveHdrInQueue);
  }
  EXPECT_EQ(WaveInClose(rec.handle()), kWaveNoError);
  rec.Forget();
  EXPECT_EQ(rec.closed(), 1);
}

TEST(WaveIn, RefusesWhatItCannotRecord) {
  const auto sine = SourceIndex("sine");
  ASSERT_TRUE(sine.has_value());
  struct Case {
    const char* what;
    uint32_t device;
    WaveFormat format;
    unsigned expected;
  };
  WaveFormat float_tag = Pcm(2, 44100, 16);
  float_tag.format_tag = 3;
  WaveFormat bad_align = Pcm(2, 44100, 16);
  bad_align.block_align = 1;
  const Case cases[] = {
      {"no such device", WaveInGetNumDevs(), Pcm(2, 44100, 16), kWaveErrBadDeviceId},
      {"far out of range", 1000, Pcm(2, 44100, 16), kWaveErrBadDeviceId},
      {"24 bits", *sine, Pcm(2, 44100, 24), kWaveErrBadFormat},
      {"no channels", *sine, Pcm(0, 44100, 16), kWaveErrBadFormat},
      {"rate 0", *sine, Pcm(2, 0, 16), kWaveErrBadFormat},
      {"not PCM", *sine, float_tag, kWaveErrBadFormat},
      {"block alignment", *sine, bad_align, kWaveErrBadFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (unsigned flags : {kWaveFormatQuery, 0u}) {
      WaveInHandle h = nullptr;
      EXPECT_EQ(WaveInOpen(&h, c.device, &c.format, nullptr, nullptr, flags), c.expected);
      EXPECT_EQ(h, nullptr);
    }
  }
  EXPECT_EQ(WaveInOpen(nullptr, *sine, &cases[0].format, nullptr, nullptr, kWaveFormatQuery), kWaveNoError);
  EXPECT_EQ(WaveInOpen(nullptr, kWaveMapper, &cases[0].format, nullptr, nullptr, kWaveFormatQuery),
            kWaveNoError);
  EXPECT_NE(WaveInGetErrorText(kWaveErrBadDeviceId).find("out of range"), std::string::npos);
  EXPECT_NE(WaveInGetErrorText(kWaveErrBadFormat).find("format"), std::string::npos);
  EXPECT_NE(WaveInGetErrorText(12345).find("12345"), std::string::npos);
  EXPECT_EQ(WaveInStart(nullptr), kWaveErrInvalidHandle);

  // A header must be prepared before it is queued.
  WaveInHandle h = nullptr;
  ASSERT_EQ(WaveInOpen(&h, *sine, &cases[0].format, nullptr, nullptr, 0), kWaveNoError);
  uint8_t byte[4];
  WaveHeader header;
  header.data = byte;
  header.buffer_length = sizeof byte;
  EXPECT_EQ(WaveInAddBuffer(h, &header), kWaveErrUnprepared);
  EXPECT_EQ(WaveInClose(h), kWaveNoError);
}

// The server going away closes the device: the reader reports it once, and
// the handle can still be reset and closed.
TEST(WaveIn, ServerGoingAwayClosesTheDevice) {
  PrivateServer server({"module-sine-source source_name=lonely"});
  ASSERT_TRUE(server.running());
  ASSERT_EQ(SourceIndex("lonely"), 0u);
  Recorder rec(8192, true);
  ASSERT_EQ(rec.Open(0, Pcm(2, 44100, 16)), kWaveNoError);
  ASSERT_EQ(WaveInStart(rec.handle()), kWaveNoError);
  ASSERT_TRUE(rec.WaitForData(2));
  server.Kill();
  ASSERT_TRUE(rec.WaitForClose());
  EXPECT_EQ(WaveInStart(rec.handle()), kWaveErrDeviceLost);
  rec.Close();
  EXPECT_EQ(rec.closed(), 1);  // reported once only
  // Without a server there is nothing to open.
  WaveFormat f = Pcm(2, 44100, 16);
  EXPECT_EQ(WaveInOpen(nullptr, 0, &f, nullptr, nullptr, kWaveFormatQuery), kWaveErrNoServer);
  EXPECT_EQ(WaveInGetNumDevs(), 0u);
}

// Opened to wait for a lost source, the device goes on through the loss:
// it reports the loss once with its reason, its buffers keep coming back
// (silence, stamped on where the sound stopped), it finds the source again
// by name once it is back, and the tone goes on. The source (a null sink's
// monitor with a tone played into the sink) goes away with the server, or
// alone.
TEST(WaveIn, ALostSourceIsWaitedForAndRecordsOnInPlace) {
  struct Case {
    const char* what;
    unsigned reason;
    bool kill_server;
  };
  const Case cases[] = {
      {"server killed and started again", kWaveErrNoServer, true},
      {"source unloaded and loaded again", kWaveErrBadDeviceId, false},
  };
  const std::string sink = "module-null-sink sink_name=nullsink";
  const std::string play =
      "exec ffmpeg -nostdin -v quiet -re -f lavfi -i sine=frequency=440 "
      "-f pulse -device nullsink tone";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrivateServer server({sink});
    ASSERT_TRUE(server.running());
    const auto monitor = SourceIndex("nullsink.monitor");
    ASSERT_TRUE(monitor.has_value());
    auto tone = std::make_unique<Background>(play);
    Recorder rec(8192, true);
    ASSERT_EQ(rec.Open(*monitor, Pcm(2, 44100, 16), kWaveReconnect), kWaveNoError);
    ASSERT_EQ(WaveInStart(rec.handle()), kWaveNoError);
    // Past the first seconds, in which the clock estimate settles.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    if (c.kill_server)
      server.Kill();
    else
      quorvane::sound_test::Run("pactl unload-module module-null-sink");
    ASSERT_TRUE(rec.WaitUntil([](auto&, int, int lost) { return lost > 0; }));
    EXPECT_EQ(WaveInGetLostReason(rec.handle()), c.reason);
    tone.reset();
    const size_t at_loss = rec.lost_at();
    // Silence keeps coming while the source is gone.
    ASSERT_TRUE(rec.WaitUntil([&](auto& d, int, int) { return d.size() >= at_loss + 30; }));
    if (c.kill_server)
      ASSERT_TRUE(server.Start());
    else
      quorvane::sound_test::Run("pactl load-module " + sink + " >/dev/null");
    tone = std::make_unique<Background>(play);
    ASSERT_TRUE(rec.WaitUntil([](auto&, int opened, int) { return opened >= 2; }));
    EXPECT_EQ(WaveInGetLostReason(rec.handle()), kWaveNoError);
    const size_t at_back = rec.opened_at();
    ASSERT_TRUE(rec.WaitForData(at_back + 60));
    rec.Close();
    EXPECT_EQ(rec.lost(), 1) << "told once";
    EXPECT_EQ(rec.closed(), 1) << "only by the close";

    // The tone before, silence while the source was gone, the tone after;
    // the stamps go on buffer after buffer across it all, without a jump.
    const std::vector<Returned> data = rec.data();
    ASSERT_GT(at_loss, 10u);
    EXPECT_GT(data[at_loss - 4].loudness, 0.05);
    for (size_t i = at_loss + 2; i + 2 < at_back; ++i) EXPECT_LT(data[i].loudness, 0.001) << i;
    double loudest_after = 0;
    for (size_t i = at_back; i < at_back + 60; ++i) loudest_after = std::max(loudest_after, data[i].loudness);
    EXPECT_GT(loudest_after, 0.05);
    for (size_t i = at_loss - 8; i < at_back + 59; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(data[i].bytes, 8192u);
      const int64_t step = data[i + 1].first_sample_time - data[i].first_sample_time;
      EXPECT_NEAR(static_cast<double>(step), 1e6 * 2048 / 44100, 1000);
    }
  }
}

}  // namespace
