// The loopback wave-in device over a made-up output: packets of a tone
// "played" at known moments by the system clock, pauses without packets,
// an output that goes away and comes back, and a change of the default
// output. What comes back in the buffers must hold the tone where it was
// played, silence elsewhere, in order and stamped without gaps.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/loopback_wave_in.h"

extern "C" {
#include <libavutil/time.h>
}

namespace {

using quorvane::platform::LoopbackOpener;
using quorvane::platform::LoopbackPackets;
using quorvane::platform::LoopbackWaveIn;
using quorvane::platform::MixFormat;
using quorvane::platform::WaveFormat;
using quorvane::platform::WaveHeader;
namespace wi = quorvane::platform;

constexpr uint32_t kRate = 48000;  // the output's; the recording takes 44100
constexpr uint32_t kPacket = kRate / 100;

// What the made-up output plays, by the system clock: a 1 kHz tone during
// the spans, nothing (no packets at all) between them. Shared by every
// source the opener makes, as a real output outlives its loopbacks.
struct Output {
  int64_t origin = 0;
  std::vector<std::pair<int64_t, int64_t>> spans;  // µs after the origin
  std::atomic<bool> gone{false};                   // unplugged: sources fail, opening too
  std::atomic<int> default_id{0};                  // changes when the default output does
  std::atomic<int> opened{0};
};

class MadeUpLoopback : public LoopbackPackets {
 public:
  MadeUpLoopback(Output* out, int64_t from) : out_(out), next_(from), id_(out->default_id.load()) {
    mix_.sample = MixFormat::kFloat32;
    mix_.channels = 2;
    mix_.channel_mask = 0x3;
    mix_.rate = kRate;
  }
  const MixFormat& mix() const override { return mix_; }
  Take Next(Packet* packet) override {
    if (out_->gone) return Take::kGone;
    const int64_t now = av_gettime_relative();
    for (;;) {
      const int64_t start = next_;
      const int64_t end = start + 10'000;
      if (end > now) return Take::kNone;
      next_ = end;
      const int64_t at = start - out_->origin;
      bool playing = false;
      for (const auto& [from, to] : out_->spans) playing = playing || (at >= from && at + 10'000 <= to);
      if (!playing) continue;  // nothing plays: no packet
      samples_.resize(kPacket * 2);
      for (uint32_t i = 0; i < kPacket; ++i) {
        const double t = static_cast<double>(at) / 1e6 + static_cast<double>(i) / kRate;
        samples_[2 * i] = samples_[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * t));
      }
      packet->data = reinterpret_cast<const uint8_t*>(samples_.data());
      packet->frames = kPacket;
      packet->first = start;
      return Take::kPacket;
    }
  }
  void Done() override {}
  bool StillDefault() override { return out_->default_id.load() == id_; }

 private:
  Output* out_;
  int64_t next_;
  int id_;
  MixFormat mix_;
  std::vector<float> samples_;
};

LoopbackOpener OpenerFor(Output* out) {
  return [out](unsigned* code, std::string* why) -> std::unique_ptr<LoopbackPackets> {
    if (out->gone) {
      *code = wi::kWaveErrBadDeviceId;
      *why = "there is no sound output device";
      return nullptr;
    }
    ++out->opened;
    // Packets from the moment of the opening on, rounded to the output's 10 ms.
    const int64_t now = av_gettime_relative();
    return std::make_unique<MadeUpLoopback>(out, out->origin + (now - out->origin) / 10'000 * 10'000);
  };
}

WaveFormat Pcm16Stereo() {
  WaveFormat f;
  f.channels = 2;
  f.samples_per_sec = 44100;
  f.bits_per_sample = 16;
  f.block_align = 4;
  f.avg_bytes_per_sec = 44100 * 4;
  return f;
}

// The buffers that come back, and the messages.
struct Recorded {
  std::mutex lock;
  std::vector<std::pair<int64_t, std::vector<int16_t>>> buffers;  // stamp, samples
  std::vector<unsigned> messages;
  std::atomic<bool> stopping{false};
  LoopbackWaveIn* device = nullptr;
};

class LoopbackWaveInTest : public ::testing::Test {
 protected:
  void Open(Output* out, bool reconnect) {
    recorded_.device = nullptr;
    ASSERT_EQ(LoopbackWaveIn::Open(
                  Pcm16Stereo(), reconnect, OpenerFor(out),
                  [this](unsigned message, WaveHeader* h) {
                    std::lock_guard<std::mutex> guard(recorded_.lock);
                    recorded_.messages.push_back(message);
                    if (message != wi::kWimData) return;
                    const auto* s = reinterpret_cast<const int16_t*>(h->data);
                    recorded_.buffers.push_back({h->first_sample_time, {s, s + h->bytes_recorded / 2}});
                    if (!recorded_.stopping && recorded_.device != nullptr) recorded_.device->AddBuffer(h);
                  },
                  &device_),
              wi::kWaveNoError);
    recorded_.device = device_.get();
    for (size_t i = 0; i < 4; ++i) {
      data_[i].assign(17640, 0);  // 100 ms
      headers_[i] = WaveHeader{};
      headers_[i].data = data_[i].data();
      headers_[i].buffer_length = static_cast<uint32_t>(data_[i].size());
      headers_[i].flags = wi::kWaveHdrPrepared;
      ASSERT_EQ(device_->AddBuffer(&headers_[i]), wi::kWaveNoError);
    }
    ASSERT_EQ(device_->Start(), wi::kWaveNoError);
  }
  void Close() {
    recorded_.stopping = true;
    EXPECT_EQ(device_->Reset(), wi::kWaveNoError);
    EXPECT_FALSE(device_->HasQueued());
    device_.reset();
  }
  // Whether the tone sounds around the monotonic time `t` (±5 ms) in what came back.
  std::vector<std::pair<int64_t, bool>> Sounding() {
    std::lock_guard<std::mutex> guard(recorded_.lock);
    std::vector<std::pair<int64_t, bool>> out;
    for (const auto& [stamp, samples] : recorded_.buffers) {
      for (size_t at = 0; at + 441 * 2 <= samples.size(); at += 441 * 2) {  // 10 ms pieces
        int peak = 0;
        for (size_t i = at; i < at + 441 * 2; ++i) peak = std::max(peak, std::abs(int{samples[i]}));
        out.push_back({stamp + static_cast<int64_t>(at / 2) * 1'000'000 / 44100, peak > 8000});
      }
    }
    return out;
  }

  Recorded recorded_;
  std::unique_ptr<LoopbackWaveIn> device_;
  std::vector<uint8_t> data_[4];
  WaveHeader headers_[4];
};

// Sound where it was played and silence where nothing played, every
// buffer stamped right after the one before.
TEST_F(LoopbackWaveInTest, TheToneWhereItWasPlayedAndSilenceThroughThePause) {
  Output out;
  out.origin = av_gettime_relative();
  out.spans = {{300'000, 800'000}, {1'400'000, 1'900'000}};
  Open(&out, true);
  // In the pause the time line keeps up with the clock, up to its guard.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  int64_t until = 0;
  EXPECT_EQ(device_->RecordedUntil(&until), wi::kWaveNoError);
  EXPECT_GT(until, av_gettime_relative() - 100'000) << "the time line fell behind while nothing played";
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  Close();
  {
    std::lock_guard<std::mutex> guard(recorded_.lock);
    ASSERT_GE(recorded_.buffers.size(), 18u);
    for (size_t i = 1; i < recorded_.buffers.size(); ++i) {
      if (recorded_.buffers[i].second.size() < 17640 / 2) continue;  // a partly filled last one
      EXPECT_NEAR(recorded_.buffers[i].first - recorded_.buffers[i - 1].first, 100'000, 2'000) << i;
    }
  }
  int wrong = 0;
  for (const auto& [t, sounding] : Sounding()) {
    const int64_t at = t - out.origin;
    bool played = false, near_edge = false;
    for (const auto& [from, to] : out.spans) {
      played = played || (at >= from && at < to);
      near_edge = near_edge || std::abs(at - from) < 15'000 || std::abs(at - to) < 15'000;
    }
    if (!near_edge && played != sounding) {
      ++wrong;
      ADD_FAILURE() << (sounding ? "sound" : "silence") << " at " << at / 1000 << " ms";
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The output unplugged for a second: the loss is reported, the time line
// goes on with silence, and the tone comes back in its place once the
// output does. A change of the default output moves the recording to it
// without a loss. Without reconnect a loss closes the device.
TEST_F(LoopbackWaveInTest, ALostOutputIsWaitedForAndADefaultChangeFollowed) {
  Output out;
  out.origin = av_gettime_relative();
  out.spans = {{0, 10'000'000}};
  Open(&out, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  out.gone = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(device_->LostReason(), wi::kWaveErrBadDeviceId);
  int64_t until = 0;
  EXPECT_EQ(device_->RecordedUntil(&until), wi::kWaveErrDeviceLost);
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  out.gone = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(device_->LostReason(), wi::kWaveNoError);
  const int opened = out.opened;
  out.default_id = 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(out.opened, opened + 1) << "the new default output was not opened";
  EXPECT_EQ(device_->RecordedUntil(&until), wi::kWaveNoError);
  EXPECT_GT(until, av_gettime_relative() - 200'000) << "the time line fell behind";
  Close();
  {
    std::lock_guard<std::mutex> guard(recorded_.lock);
    std::vector<unsigned> notices;
    for (unsigned m : recorded_.messages)
      if (m != wi::kWimData) notices.push_back(m);
    EXPECT_EQ(notices, (std::vector<unsigned>{wi::kWimLost, wi::kWimOpen}));
  }
  // The tone before the loss and after the return; silence in between,
  // once the loss had been seen.
  int sounding_after = 0, sounding_while_gone = 0;
  const int64_t gone_from = out.origin + 600'000, back_at = out.origin + 1'700'000;
  for (const auto& [t, sounding] : Sounding()) {
    if (t > gone_from + 100'000 && t < back_at - 100'000) sounding_while_gone += sounding;
    if (t > back_at + 1'000'000) sounding_after += sounding;
  }
  EXPECT_EQ(sounding_while_gone, 0);
  EXPECT_GT(sounding_after, 50);

  Output unplugged;
  unplugged.origin = av_gettime_relative();
  unplugged.spans = {{0, 10'000'000}};
  recorded_.messages.clear();
  Open(&unplugged, false);
  unplugged.gone = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(device_->LostReason(), wi::kWaveErrDeviceLost);
  EXPECT_EQ(device_->Start(), wi::kWaveErrDeviceLost);
  Close();
  std::lock_guard<std::mutex> guard(recorded_.lock);
  EXPECT_EQ(std::count(recorded_.messages.begin(), recorded_.messages.end(), wi::kWimClose), 1);
}

TEST(LoopbackWaveIn, AnOutputThatCannotBeOpenedIsRefusedWithItsCode) {
  Output none;
  none.gone = true;
  std::unique_ptr<LoopbackWaveIn> device;
  EXPECT_EQ(LoopbackWaveIn::Open(
                Pcm16Stereo(), true, OpenerFor(&none), [](unsigned, WaveHeader*) {}, &device),
            wi::kWaveErrBadDeviceId);
  EXPECT_EQ(device, nullptr);
  // A recording format the mix cannot be converted to.
  Output out;
  WaveFormat bits24 = Pcm16Stereo();
  bits24.bits_per_sample = 24;
  bits24.block_align = 6;
  EXPECT_EQ(LoopbackWaveIn::Open(
                bits24, true, OpenerFor(&out), [](unsigned, WaveHeader*) {}, &device),
            wi::kWaveErrBadFormat);
  EXPECT_EQ(device, nullptr);
}

}  // namespace
