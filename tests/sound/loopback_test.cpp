// What a loopback of the computer's output hands over, made up with known
// timing and content: the time line through stretches where nothing plays,
// and the output's mix converted to the recording's PCM.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/loopback_timeline.h"
#include "platform/mix_converter.h"

namespace {

using quorvane::platform::LoopbackTimeline;
using quorvane::platform::MixConverter;
using quorvane::platform::MixFormat;
using quorvane::platform::WaveFormat;

constexpr uint32_t kRate = 44100;
constexpr int64_t kStart = 7'000'000'000;  // a monotonic time far from zero
constexpr int64_t kTick = 10'000;          // the reader's poll

// An output that plays from `on` to `off` (µs after the start) in 10 ms
// packets, its clock `ppm` fast, each packet handed over `delay` µs after
// its last frame; the reader polls every 10 ms from the start to `end`.
struct Playing {
  const char* name;
  double ppm;
  std::vector<std::pair<int64_t, int64_t>> spans;  // playing from, to (µs after the start)
  int64_t delay;
  int64_t end;
};

TEST(LoopbackTimeline, EveryPacketLandsWhereItWasPlayedThroughPausesAndLateDeliveries) {
  const Playing cases[] = {
      {"playing throughout, exact clock", 0, {{0, 6'000'000}}, 12'000, 6'000'000},
      {"a pause of 1.5 s, clock 0.2 % fast",
       2000,
       {{0, 2'000'000}, {3'500'000, 6'000'000}},
       12'000,
       6'000'000},
      {"nothing plays for the first 2 s", -1500, {{2'000'000, 5'000'000}}, 12'000, 5'000'000},
      // Handed over later than the guard: the silence filled meanwhile is
      // given back by leaving out what it overlaps.
      {"packets come 80 ms late after a pause",
       0,
       {{0, 1'000'000}, {2'000'000, 4'000'000}},
       80'000,
       4'000'000},
  };
  for (const Playing& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackTimeline line(kRate);
    line.Reset(kStart);
    const double frame_usec = 1e6 / (kRate * (1 + c.ppm / 1e6));
    const uint64_t packet = kRate / 100;
    double worst = 0;
    // Packets by the moment they are handed over, with idle polls between.
    struct Packet {
      int64_t first;
      int64_t arrival;
    };
    std::vector<Packet> packets;
    for (const auto& [from, to] : c.spans) {
      for (double t = static_cast<double>(from); t + packet * frame_usec <= static_cast<double>(to);
           t += packet * frame_usec) {
        const auto first = kStart + static_cast<int64_t>(t);
        packets.push_back({first, first + static_cast<int64_t>(packet * frame_usec) + c.delay});
      }
    }
    size_t next = 0;
    const int64_t last = kStart + c.end + c.delay + kTick;
    for (int64_t now = kStart + kTick; now <= last; now += kTick) {
      while (next < packets.size() && packets[next].arrival <= now) {
        const LoopbackTimeline::Placement place =
            line.Packet(packets[next].first, packet, packets[next].arrival);
        // Where the packet's first kept frame lands, against when it was
        // played (a packet wholly within filled silence leaves nothing).
        ++next;
        if (place.skip == packet) continue;
        const uint64_t landed = line.frames() - (packet - place.skip);
        const double played =
            static_cast<double>(packets[next - 1].first) + static_cast<double>(place.skip) * frame_usec;
        worst = std::max(worst, std::abs(static_cast<double>(line.TimeOf(landed)) - played));
      }
      // Silence never reaches into the guard before the present.
      if (line.Idle(now) > 0) {
        EXPECT_LE(line.End(), now - LoopbackTimeline::kGuardUsec + 1'000);
      }
    }
    EXPECT_EQ(next, packets.size());
    EXPECT_LT(worst, 6'000) << "µs off where it was played";
    // The time line covers the whole time, pauses included.
    EXPECT_GE(line.End(), kStart + c.end - 20'000);
    EXPECT_LE(line.End(), last);
  }
}

std::vector<float> Tone(uint32_t rate, double frequency, uint32_t frames) {
  std::vector<float> s(frames);
  for (uint32_t i = 0; i < frames; ++i)
    s[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * frequency * i / rate));
  return s;
}

// The main frequency of one channel of interleaved 16-bit samples, from its
// zero crossings, and its peak.
std::pair<double, int> Measure(const std::vector<uint8_t>& pcm, int channels, int channel, uint32_t rate) {
  const auto* s = reinterpret_cast<const int16_t*>(pcm.data());
  const size_t frames = pcm.size() / 2 / channels;
  int crossings = 0;
  int peak = 0;
  for (size_t i = 1; i < frames; ++i) {
    const int16_t a = s[(i - 1) * channels + channel];
    const int16_t b = s[i * channels + channel];
    if ((a < 0) != (b < 0)) ++crossings;
    peak = std::max(peak, std::abs(int{b}));
  }
  return {frames ? crossings / 2.0 / (static_cast<double>(frames) / rate) : 0.0, peak};
}

WaveFormat Pcm16(uint16_t channels, uint32_t rate) {
  WaveFormat f;
  f.channels = channels;
  f.samples_per_sec = rate;
  f.bits_per_sample = 16;
  f.block_align = static_cast<uint16_t>(channels * 2);
  f.avg_bytes_per_sec = rate * f.block_align;
  return f;
}

TEST(MixConverter, SurroundFloatAtTheOutputsRateBecomesStereoAtTheRecordingsRate) {
  // 5.1 at 48 kHz: 440 Hz at the front left, 660 Hz at the front right,
  // 1 kHz at the rear left; the others silent.
  constexpr uint32_t kMixRate = 48000;
  const uint32_t frames = kMixRate;  // one second, in ten packets
  const auto left = Tone(kMixRate, 440, frames);
  const auto right = Tone(kMixRate, 660, frames);
  MixFormat mix;
  mix.sample = MixFormat::kFloat32;
  mix.channels = 6;
  mix.channel_mask = 0x3F;  // FL FR FC LFE BL BR
  mix.rate = kMixRate;
  std::vector<float> interleaved(static_cast<size_t>(frames) * 6, 0.0f);
  for (uint32_t i = 0; i < frames; ++i) {
    interleaved[i * 6 + 0] = left[i];
    interleaved[i * 6 + 1] = right[i];
  }
  MixConverter converter;
  ASSERT_TRUE(converter.Open(mix, Pcm16(2, kRate)));
  std::vector<uint8_t> out;
  for (uint32_t p = 0; p < 10; ++p) {
    ASSERT_TRUE(converter.Convert(reinterpret_cast<const uint8_t*>(interleaved.data() + p * frames / 10 * 6),
                                  frames / 10, &out));
  }
  // A second at the recording's rate, less what the resampler still holds.
  EXPECT_NEAR(static_cast<double>(out.size() / 4), kRate, 64);
  const auto [lf, lp] = Measure(out, 2, 0, kRate);
  const auto [rf, rp] = Measure(out, 2, 1, kRate);
  EXPECT_NEAR(lf, 440, 5);
  EXPECT_NEAR(rf, 660, 5);
  EXPECT_GT(lp, 6000);  // the tones are kept at a level to hear, not folded to nothing
  EXPECT_GT(rp, 6000);

  // A rear channel is folded into its side, not dropped.
  std::fill(interleaved.begin(), interleaved.end(), 0.0f);
  for (uint32_t i = 0; i < frames; ++i) interleaved[i * 6 + 4] = left[i];
  out.clear();
  ASSERT_TRUE(converter.Convert(reinterpret_cast<const uint8_t*>(interleaved.data()), frames, &out));
  EXPECT_GT(Measure(out, 2, 0, kRate).second, 3000);
}

TEST(MixConverter, SilenceIntegerMonoAndRefusals) {
  MixFormat mono;
  mono.sample = MixFormat::kInt16;
  mono.channels = 1;
  mono.rate = kRate;
  MixConverter converter;
  ASSERT_TRUE(converter.Open(mono, Pcm16(2, kRate)));
  // The same rate passes sample for sample: mono goes to both channels.
  std::vector<int16_t> in = {0, 1000, -1000, 32767, -32768, 12345};
  std::vector<uint8_t> out;
  ASSERT_TRUE(
      converter.Convert(reinterpret_cast<const uint8_t*>(in.data()), static_cast<uint32_t>(in.size()), &out));
  ASSERT_EQ(out.size(), in.size() * 4);
  const auto* s = reinterpret_cast<const int16_t*>(out.data());
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_NEAR(s[2 * i], in[i], 1) << i;
    EXPECT_EQ(s[2 * i], s[2 * i + 1]) << i;
  }
  // A packet the system marks silent comes without data.
  out.clear();
  ASSERT_TRUE(converter.Convert(nullptr, 441, &out));
  ASSERT_EQ(out.size(), 441u * 4);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));

  MixFormat none = mono;
  none.channels = 0;
  EXPECT_FALSE(converter.Open(none, Pcm16(2, kRate)));
  WaveFormat bits24 = Pcm16(2, kRate);
  bits24.bits_per_sample = 24;
  EXPECT_FALSE(converter.Open(mono, bits24));
  EXPECT_FALSE(converter.IsOpen());
}

}  // namespace
