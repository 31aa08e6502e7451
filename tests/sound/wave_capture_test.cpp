// The sound side of the capture input: which recorded samples are kept and how
// they are stamped, and packets from the test desktop's 440 Hz source.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "capture/capture_fixture.h"
#include "capture/gdi_capture_context.h"
#include "capture/wave_capture.h"
#include "platform/wave_in.h"
#include "sound_test_util.h"

extern "C" {
#include <libavutil/time.h>
}

namespace {

using namespace quorvane::capture;
using quorvane::capture::testing::AddressOf;
using quorvane::capture::testing::CaptureInput;
using quorvane::capture::testing::LogCatcher;
using quorvane::sound_test::SourceIndex;

// One byte per frame, numbered, at 1000 frames per second: frame i of a buffer
// whose first frame is at `first` was recorded at first + 1000 * i.
struct KeepCase {
  const char* what;
  int64_t first;
  int64_t time_start;
  std::vector<PauseSpan> pauses;
  bool any;
  int64_t pts;
  std::vector<uint8_t> kept;
};

TEST(WaveCapture, KeepsTheSoundFromTheFirstFrameOnAndOutsidePauses) {
  const KeepCase cases[] = {
      {"all before the first frame", 0, 10000, {}, false, 0, {}},
      {"trimmed to the first frame", 0, 3500, {}, true, 500, {4, 5, 6, 7, 8, 9}},
      {"the first frame on a sample", 0, 3000, {}, true, 0, {3, 4, 5, 6, 7, 8, 9}},
      {"a pause inside the buffer", 0, 0, {{2500, 6500}}, true, 0, {0, 1, 2, 7, 8, 9}},
      {"a pause under way", 0, 0, {{4500, 0}}, true, 0, {0, 1, 2, 3, 4}},
      {"whole buffer paused", 0, 0, {{-1, 0}}, false, 0, {}},
      {"earlier pauses are taken out",
       20000,
       0,
       {{1000, 3000}, {5000, 8000}},
       true,
       15000,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"a pause before the first frame does not count",
       20000,
       10000,
       {{1000, 12000}},
       true,
       8000,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"a pause ending inside the buffer", 20000, 0, {{15000, 23500}}, true, 15500, {4, 5, 6, 7, 8, 9}},
  };
  std::vector<uint8_t> data(10);
  for (uint8_t i = 0; i < 10; ++i) data[i] = i;
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> kept;
    int64_t pts = -1;
    EXPECT_EQ(keep_recorded_sound(data.data(), 10, 1, 1000, c.first, c.time_start, c.pauses, &kept, &pts),
              c.any);
    EXPECT_EQ(kept, c.kept);
    if (c.any) {
      EXPECT_EQ(pts, c.pts);
    }
  }
}

// Reads `count` audio packets (skipping video) and returns them.
struct Packet {
  int64_t pts;
  std::vector<uint8_t> data;
  int64_t read_at;  // monotonic time at which the packet was read
};
std::vector<Packet> ReadAudio(CaptureInput& in, size_t count) {
  std::vector<Packet> out;
  AVPacket* pkt = av_packet_alloc();
  const int audio = in.ctx()->wave_st_idx;
  while (out.size() < count) {
    const int r = in.ReadBlocking(pkt, 20);
    if (r < 0) break;
    if (pkt->stream_index == audio)
      out.push_back({pkt->pts, {pkt->data, pkt->data + pkt->size}, av_gettime_relative()});
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  return out;
}

TEST(WaveCapture, PacketsOfTheSourceInTheAskedFormat) {
  const auto sine = SourceIndex("sine");
  ASSERT_TRUE(sine.has_value());
  struct Case {
    const char* what;
    std::map<std::string, std::string> options;
    AVCodecID codec;
    int bits;
    int channels;
    int bytes;
    int64_t bit_rate;
  };
  const Case cases[] = {
      {"defaults", {}, AV_CODEC_ID_PCM_S16LE, 16, 2, 65536, 1411200},
      {"u8", {{"sample_fmt", "u8"}}, AV_CODEC_ID_PCM_U8, 8, 2, 65536, 705600},
      {"rounded to whole frames", {{"wavebufsize", "65535"}}, AV_CODEC_ID_PCM_S16LE, 16, 2, 65532, 1411200},
      {"u8 mono, odd size",
       {{"wavebufsize", "65535"}, {"sample_fmt", "u8"}, {"channels", "1"}},
       AV_CODEC_ID_PCM_U8,
       8,
       1,
       65535,
       352800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureInput in;
    ASSERT_EQ(in.Open("audio=" + std::to_string(*sine), c.options), 0);
    ASSERT_EQ(in.format()->nb_streams, 1u);
    const AVStream* st = in.format()->streams[0];
    EXPECT_EQ(st->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(st->codecpar->codec_id, c.codec);
    EXPECT_EQ(st->codecpar->ch_layout.nb_channels, c.channels);
    EXPECT_EQ(st->codecpar->sample_rate, 44100);
    EXPECT_EQ(st->codecpar->bit_rate, c.bit_rate);
    EXPECT_EQ(st->time_base.num, 1);
    EXPECT_EQ(st->time_base.den, 1000000);

    const auto packets = ReadAudio(in, 5);
    ASSERT_EQ(packets.size(), 5u);
    const int block = c.bits / 8 * c.channels;
    const double spacing = 1e6 * (c.bytes / block) / 44100;
    EXPECT_EQ(packets[0].pts, 0) << "an audio-only capture starts at 0";
    for (size_t i = 0; i < packets.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(static_cast<int>(packets[i].data.size()), c.bytes);
      // The estimate of when the source recorded sharpens over the first
      // seconds, by a few milliseconds.
      if (i > 0) {
        EXPECT_NEAR(packets[i].pts - packets[i - 1].pts, spacing, 10000);
      }
    }
    const auto samples = quorvane::sound_test::FirstChannel(packets[1].data.data(), packets[1].data.size(),
                                                            c.bits, c.channels);
    EXPECT_NEAR(quorvane::sound_test::DominantFrequency(samples, 44100), 440, 2);
  }
}

TEST(WaveCapture, OpeningFailures) {
  const auto sine = SourceIndex("sine");
  ASSERT_TRUE(sine.has_value());
  struct Case {
    const char* what;
    std::string name;
    std::map<std::string, std::string> options;
    int result;
    std::string message;
  };
  const Case cases[] = {
      {"no such device",
       "audio=" + std::to_string(quorvane::platform::WaveInGetNumDevs()),
       {},
       AVERROR(EIO),
       wave_error_text(quorvane::platform::kWaveErrBadDeviceId) + "\n"},
      {"float samples",
       "audio=" + std::to_string(*sine),
       {{"sample_fmt", "flt"}},
       AVERROR(EINVAL),
       "Invalid sample format: \"flt\", it should be u8 or s16\n"},
      {"too many channels",
       "audio=" + std::to_string(*sine),
       {{"channels", "100000"}},
       AVERROR(EIO),
       wave_error_text(quorvane::platform::kWaveErrBadFormat) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCatcher log;
    CaptureInput in;
    EXPECT_EQ(in.Open(c.name, c.options), c.result);
    EXPECT_TRUE(log.Contains(AV_LOG_ERROR, c.message));
  }
}

// With the screen, the sound starts with the first frame: the first audio
// packet is stamped 0 (its first sample is the first recorded at or after
// the first frame), and the packets follow each other without gaps. No
// packet is stamped later than the moment it was read: its sound had been
// recorded by then (the source hands over its first block in parts, and
// the first estimate of its clock places that sound too late).
TEST(WaveCapture, SoundStartsWithTheFirstFrame) {
  const auto sine = SourceIndex("sine");
  ASSERT_TRUE(sine.has_value());
  CaptureInput in;
  ASSERT_EQ(
      in.Open("video=0:audio=" + std::to_string(*sine), {{"video_size", "320x240"}, {"capture_flags", "0"}}),
      0);
  const auto packets = ReadAudio(in, 4);
  ASSERT_EQ(packets.size(), 4u);
  EXPECT_GE(packets[0].pts, 0);
  EXPECT_LT(packets[0].pts, 100) << "the first kept sample is the first after the first frame";
  for (size_t i = 1; i < packets.size(); ++i) {
    const double duration = 1e6 * (packets[i - 1].data.size() / 4) / 44100;
    EXPECT_NEAR(packets[i].pts - packets[i - 1].pts, duration, 10000);
  }
  const int64_t time_start = load_time(in.ctx()->time_start);
  for (const Packet& p : packets) {
    const int64_t duration = static_cast<int64_t>(1e6 * (p.data.size() / 4) / 44100);
    // 5 ms: the rounding of the stamps and the clock estimate's slack.
    EXPECT_LE(p.pts + duration, p.read_at - time_start + 5000) << "the sound is stamped after it was read";
  }
}

// Two seconds paused: no sound from the pause and no gap. The time line of
// the sound runs on across the pause as if it had not happened, and it stays
// with the picture's.
TEST(WaveCapture, PauseLeavesNoSoundAndNoGap) {
  const auto sine = SourceIndex("sine");
  ASSERT_TRUE(sine.has_value());
  alignas(4) int32_t paused = 0;
  CaptureInput in;
  ASSERT_EQ(in.Open("video=0:audio=" + std::to_string(*sine), {{"video_size", "320x240"},
                                                               {"capture_flags", "0"},
                                                               {"framerate", "15"},
                                                               {"pause_pointer", AddressOf(&paused)}}),
            0);
  std::vector<Packet> audio;
  int64_t last_video_pts = 0;
  AVPacket* pkt = av_packet_alloc();
  const int64_t begin = av_gettime_relative();
  int64_t paused_at = 0, resumed_at = 0;
  // 1.5 s of recording, 2 s paused, then on until the sound of 2 s more came.
  for (;;) {
    const int64_t now = av_gettime_relative() - begin;
    if (paused_at == 0 && now > 1500000) {
      store_flag(paused, 1);
      paused_at = now;
    }
    if (paused_at != 0 && resumed_at == 0 && now > 3500000) {
      store_flag(paused, 0);
      resumed_at = now;
    }
    if (now > 15000000) break;
    const int r = in.Read(pkt);
    if (r == AVERROR(EAGAIN)) continue;
    ASSERT_GE(r, 0);
    if (pkt->stream_index == in.ctx()->wave_st_idx) {
      audio.push_back({pkt->pts, {pkt->data, pkt->data + pkt->size}, av_gettime_relative()});
    } else {
      last_video_pts = pkt->pts;
    }
    av_packet_unref(pkt);
    // 3 s of sound: 1.5 s from before the pause and 1.5 s from after it.
    if (resumed_at != 0 && !audio.empty() && audio.back().pts > 3000000) break;
  }
  av_packet_free(&pkt);
  ASSERT_GE(audio.size(), 2u);
  int64_t expected = audio[0].pts;
  for (const Packet& p : audio) {
    // 5 ms: how finely the pause's edges are seen.
    EXPECT_NEAR(p.pts, expected, 10000) << "the sound runs on without gap or overlap";
    const int64_t duration = static_cast<int64_t>(1e6 * (p.data.size() / 4) / 44100);
    expected = p.pts + duration;
  }
  // The sound carried on past the pause, and it did not run ahead of the
  // picture by the paused two seconds (the sound comes in late, if anything).
  EXPECT_GT(audio.back().pts, 3000000);
  EXPECT_LT(audio.back().pts, last_video_pts + 100000);
}

}  // namespace
