/*
 * Tests an input format for libavformat that takes names like video=X:audio=Y and opens the
 * matching devices. The tests go from the inside out: splitting the name, looking up the friendly
 * names in a device list, then opening and reading through the format's callbacks. The first two
 * use fixed data, the opening failures use a replaced device lister, and the last test records
 * from a live sound source if there is one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "capture/dshow_format.h"
#include "platform/sound_sources.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace {

using namespace quorvane::capture;

TEST(DshowFormat, ParsesInputNames) {
  struct Case {
    const char* input;
    std::optional<std::string> video, audio;
    bool valid;
  };
  // A colon separates two parts only where a new video= or audio= follows, the order of the parts
  // is free, and an empty name makes the whole input invalid.
  const Case cases[] = {
      {"video=USB Camera", "USB Camera", std::nullopt, true},
      {"video=USB Camera:audio=Mic (USB)", "USB Camera", "Mic (USB)", true},
      {"audio=Mic:video=Cam", "Cam", "Mic", true},
      {"audio=Built-in Audio Analog Stereo", std::nullopt, "Built-in Audio Analog Stereo", true},
      // Card names often hold ':' themselves.
      {"video=Integrated Camera: Integrated C:audio=Monitor of X", "Integrated Camera: Integrated C",
       "Monitor of X", true},
      {"video=Integrated Camera: Integrated C", "Integrated Camera: Integrated C", std::nullopt, true},
      {"video=", std::nullopt, std::nullopt, false},
      {"video=Cam:audio=", std::nullopt, std::nullopt, false},
      {"Cam", std::nullopt, std::nullopt, false},
      {"", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseDshowInputName(c.input);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.input;
    if (!parsed) continue;
    EXPECT_EQ(parsed->video, c.video) << c.input;
    EXPECT_EQ(parsed->audio, c.audio) << c.input;
  }
}

DshowDevices TwoCamerasTwoSources() {
  DshowDevices d;
  d.video = {{"/dev/video0", "HD Webcam"},
             {"/dev/video2", "Integrated Camera: Integrated C"},
             {"/dev/video4", "HD Webcam"}};
  d.audio = {{"alsa_input.usb", "Webcam Mic"}, {"sine", "Sine source"}, {"sine2", "Sine source"}};
  return d;
}

TEST(DshowFormat, MapsFriendlyNamesToDevices) {
  struct Case {
    const char* input;
    std::string path;
    // Index into the audio list; -1 when the input names no sound. Sine source gives 1, the first
    // of entries 1 and 2.
    int audio;
    const char* error;
  };
  const Case cases[] = {
      {"video=HD Webcam", "/dev/video0", -1, ""},  // the first of two equal names
      {"video=Integrated Camera: Integrated C:audio=Sine source", "/dev/video2", 1, ""},
      {"audio=Webcam Mic", "", 0, ""},
      {"video=Missing", "", -1, "Could not find video device with name [Missing]"},
      {"video=HD Webcam:audio=Nothing", "", -1, "Could not find audio device with name [Nothing]"},
      {"video=hd webcam", "", -1, "Could not find video device with name [hd webcam]"},
  };
  for (const Case& c : cases) {
    std::string error;
    // The parse result is dereferenced unchecked, so each input in the table has to be well
    // formed.
    const auto target = ResolveDshowInput(*ParseDshowInputName(c.input), TwoCamerasTwoSources(), &error);
    if (*c.error) {
      EXPECT_FALSE(target) << c.input;
      EXPECT_EQ(error, c.error);
      continue;
    }
    ASSERT_TRUE(target) << c.input << ": " << error;
    EXPECT_EQ(target->video_path, c.path) << c.input;
    EXPECT_EQ(target->audio_device, c.audio) << c.input;
  }
}

// Opens the format the way the transcoder's registry does.
struct OpenedInput {
  explicit OpenedInput(const std::string& name) {
    const InputFormat& f = dshow_input_format();
    s = avformat_alloc_context();
    // Private data must be zeroed and start with its AVClass pointer, because av_opt_set_defaults
    // finds the option table through that first field.
    s->priv_data = av_mallocz(static_cast<size_t>(f.priv_data_size));
    *static_cast<const AVClass**>(s->priv_data) = f.priv_class;
    av_opt_set_defaults(s->priv_data);
    // Must come from av_strdup, since avformat_free_context frees it.
    s->url = av_strdup(name.c_str());
    result = f.read_header(s);
  }
  ~OpenedInput() {
    // Closed only after a successful open; a failed read_header has to release its own things.
    if (result >= 0) dshow_input_format().read_close(s);
    // Option strings hang off the private data, so they are freed before it.
    av_opt_free(s->priv_data);
    // Clears the pointer too, so avformat_free_context does not free it again.
    av_freep(&s->priv_data);
    avformat_free_context(s);
  }
  AVFormatContext* s = nullptr;
  int result = 0;
};

TEST(DshowFormat, OpeningFailsCleanlyForUnknownOrUnusableDevices) {
  SetDshowDeviceLister([] {
    DshowDevices d;
    d.video = {{"/nonexistent/video9", "Gone Camera"}};
    return d;
  });
  struct Case {
    const char* input;
    int result;
  };
  // The first has no video= or audio= part, the second names a device that is not in the list, and
  // the third is listed but its path does not exist.
  const Case cases[] = {
      {"camera", AVERROR(EINVAL)},
      {"video=Other Camera", AVERROR(EIO)},
      {"video=Gone Camera", AVERROR(ENOENT)},
  };
  for (const Case& c : cases) {
    OpenedInput input(c.input);
    EXPECT_EQ(input.result, c.result) << c.input;
    EXPECT_EQ(input.s->nb_streams, 0u) << c.input;  // nothing left half-built
  }
  // The lister outlives this test, so an empty one is put in its place for later ones.
  SetDshowDeviceLister({});
}

TEST(DshowFormat, RecordsSoundFromASourceNamedByItsDescription) {
  const auto sources = quorvane::platform::ListSoundSources();
  if (!sources || sources->empty()) GTEST_SKIP() << "no sound server";
  std::string description;
  for (const auto& s : *sources) {
    if (s.name == "sine") description = s.description;
  }
  if (description.empty()) GTEST_SKIP() << "no sine source";

  OpenedInput input("audio=" + description);
  ASSERT_EQ(input.result, 0);
  ASSERT_EQ(input.s->nb_streams, 1u);
  const AVCodecParameters* par = input.s->streams[0]->codecpar;
  EXPECT_EQ(par->codec_type, AVMEDIA_TYPE_AUDIO);
  EXPECT_EQ(par->codec_id, AV_CODEC_ID_PCM_S16LE);
  EXPECT_EQ(par->sample_rate, 44100);
  EXPECT_EQ(par->ch_layout.nb_channels, 2);

  AVPacket* pkt = av_packet_alloc();
  int64_t last_pts = -1;
  int audible = 0;
  // Stops after five packets or fifty tries; EAGAIN means no data yet and uses up a try but does
  // not count as a packet.
  for (int got = 0, tries = 0; got < 5 && tries < 50; ++tries) {
    const int r = dshow_input_format().read_packet(input.s, pkt);
    if (r == AVERROR(EAGAIN)) continue;
    ASSERT_GT(r, 0);
    ++got;
    EXPECT_EQ(pkt->stream_index, 0);
    // One 16-bit sample for each of two channels is 2 x 2 = 4 bytes, so packets hold whole frames.
    EXPECT_EQ(pkt->size % 4, 0);
    EXPECT_GT(pkt->pts, last_pts);
    last_pts = pkt->pts;
    const auto* samples = reinterpret_cast<const int16_t*>(pkt->data);
    for (int i = 0; i < pkt->size / 2; ++i) audible += samples[i] > 1000;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  EXPECT_GT(audible, 0);  // the 440 Hz tone, not silence
}

}  // namespace
