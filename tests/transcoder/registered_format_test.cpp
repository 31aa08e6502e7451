// An input format of our own, driven through the registry: options reach its
// private data, EAGAIN means "ask again", and microsecond time stamps with
// jitter and a gap come out as a constant-rate file of the right length, or
// of the length SetEndAfter asks for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <future>
#include <string>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
}

#include "transcoder/ff_encoder.h"
#include "transcoder/input_format_registry.h"
#include "transcoder/probe_util.h"

using namespace quorvane::transcoder;

namespace {

// The private data of one open input. cls must stay the first member, because libavutil's option
// code expects an AVClass pointer at the start of the object it sets. next and calls have no
// option and must start at zero.
struct FakeContext {
  const AVClass* cls;
  int frames;
  int gapAt;  // the frame after which `gap` frames are missing
  int gap;
  char* framerate;
  int next;
  int calls;
};

// The callbacks leave their traces here for the tests to read. Being shared by all cases, they
// only make sense with one fake input open at a time.
std::string g_lastUrl;
bool g_closed = false;
AVRational g_rate{0, 1};

// Each entry writes its value at the given offset of FakeContext, so the entry's type must match
// the field's: int for INT, char* for STRING. The default of -1 for gap_at means no gap, and the
// entry with a null name ends the table.
const AVOption kFakeOptions[] = {{"frames",
                                  "",
                                  offsetof(FakeContext, frames),
                                  AV_OPT_TYPE_INT,
                                  {.i64 = 10},
                                  0,
                                  100000,
                                  AV_OPT_FLAG_DECODING_PARAM,
                                  nullptr},
                                 {"gap_at",
                                  "",
                                  offsetof(FakeContext, gapAt),
                                  AV_OPT_TYPE_INT,
                                  {.i64 = -1},
                                  -1,
                                  100000,
                                  AV_OPT_FLAG_DECODING_PARAM,
                                  nullptr},
                                 {"gap",
                                  "",
                                  offsetof(FakeContext, gap),
                                  AV_OPT_TYPE_INT,
                                  {.i64 = 0},
                                  0,
                                  100000,
                                  AV_OPT_FLAG_DECODING_PARAM,
                                  nullptr},
                                 {"framerate",
                                  "",
                                  offsetof(FakeContext, framerate),
                                  AV_OPT_TYPE_STRING,
                                  {.str = "25"},
                                  0,
                                  0,
                                  AV_OPT_FLAG_DECODING_PARAM,
                                  nullptr},
                                 {nullptr, nullptr, 0, AV_OPT_TYPE_INT, {.i64 = 0}, 0, 0, 0, nullptr}};

// Value-initialising first leaves every field not set here null or zero.
AVClass MakeFakeClass() {
  AVClass c{};
  c.class_name = "FakeFormat";
  c.item_name = av_default_item_name;
  c.option = kFakeOptions;
  c.version = LIBAVUTIL_VERSION_INT;
  return c;
}
const AVClass kFakeClass = MakeFakeClass();

// Refuses the url "bad" before any stream exists, which FailedHeaderLeavesNoTask relies on.
// Otherwise it parses the frame rate into g_rate, which FakeReadPacket needs for its time stamps,
// and describes a single stream of raw 64x48 pictures.
int FakeReadHeader(AVFormatContext* s) {
  auto* c = static_cast<FakeContext*>(s->priv_data);
  g_lastUrl = s->url ? s->url : "";
  if (std::strcmp(g_lastUrl.c_str(), "bad") == 0) return AVERROR(EINVAL);
  if (av_parse_video_rate(&g_rate, c->framerate) < 0) return AVERROR(EINVAL);
  AVStream* st = avformat_new_stream(s, nullptr);
  if (!st) return AVERROR(ENOMEM);
  st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  st->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
  st->codecpar->format = AV_PIX_FMT_BGRA;
  st->codecpar->width = 64;
  st->codecpar->height = 48;
  // One tick is a microsecond, the unit FakeReadPacket computes its time stamps in.
  st->time_base = AVRational{1, 1000000};
  st->avg_frame_rate = st->r_frame_rate = g_rate;
  return 0;
}

// Odd calls answer EAGAIN, so each packet, and the end of the input too, takes two calls. A reader
// that took EAGAIN for an error or for the end would get no frames at all.
int FakeReadPacket(AVFormatContext* s, AVPacket* pkt) {
  auto* c = static_cast<FakeContext*>(s->priv_data);
  if (++c->calls % 2) return AVERROR(EAGAIN);
  if (c->next >= c->frames) return AVERROR_EOF;
  // Must agree with the header: 64 by 48 pixels of four BGRA bytes, 12288 in all.
  const int size = 64 * 48 * 4;
  int err = av_new_packet(pkt, size);
  if (err < 0) return err;
  std::memset(pkt->data, c->next * 20, size);
  // With gapAt 9 and gap 5, frame 9 keeps slot 9 and frame 10 moves to slot 15, leaving slots 10
  // to 14 empty.
  int64_t slot = c->next + (c->gapAt >= 0 && c->next > c->gapAt ? c->gap : 0);
  int64_t periodUs = av_rescale(1000000, g_rate.den, g_rate.num);
  // Up to a fifth of a frame of jitter either way, as a real clock gives.
  int64_t jitter = (c->next % 3 - 1) * periodUs / 5;
  // At 10 frames a second the period is 100000, so the first three frames get -20000, 100000 and
  // 220000. Neighbours stay at least 60000 apart, so the time stamps keep rising despite the
  // jitter.
  pkt->pts = pkt->dts = slot * periodUs + jitter;
  pkt->stream_index = 0;
  ++c->next;
  return size;
}

int FakeReadClose(AVFormatContext*) {
  g_closed = true;
  return 0;
}

// AVFMT_NOFILE tells libavformat to open no file itself, so a url such as "video=0" need not name
// one. The registry hands out this object's own address, so it has to live as long as the program.
const quorvane::capture::InputFormat kFake = {
    "fakegrab",     "test input",   AVFMT_NOFILE,  &kFakeClass, sizeof(FakeContext),
    FakeReadHeader, FakeReadPacket, FakeReadClose, nullptr,     nullptr};

// One recording: the options given to the input, and the frame count and length the finished file
// must have.
struct CfrCase {
  const char* options;
  int expectedFrames;
  double expectedSeconds;
  int64_t endAfterUs = 0;  // SetEndAfter's; 0: the input's end ends the recording
};

class RegisteredFormatTest : public ::testing::TestWithParam<CfrCase> {};

}  // namespace

// Registering the same record twice must still find that very object, which lets every test
// register it without caring which ran first. The name has to match in full: a prefix finds
// nothing.
TEST(RegisteredFormat, RegistryKeepsOneRecordPerFormat) {
  RegisterInputFormat(kFake);
  RegisterInputFormat(kFake);
  EXPECT_EQ(FindInputFormat("fakegrab"), &kFake);
  EXPECT_EQ(FindInputFormat("fakegra"), nullptr);
}

TEST_P(RegisteredFormatTest, TimeStampsBecomeConstantRate) {
  RegisterInputFormat(kFake);
  quorvane::testing::TempDir dir;
  const std::string file = dir.File("fake.mp4");
  // Reset for each case, or a close seen in an earlier one would satisfy the check below.
  g_closed = false;
  TFFEncoder encoder;
  encoder.SetEndAfter(GetParam().endAfterUs);
  std::promise<void> done;
  std::string failure;
  bool finished = false;
  // Task 0 reports how its recording ended, and index -1 reports the end of the whole run. Only
  // the latter may release the wait, and only once, since a promise throws when set a second time.
  encoder.OnTerminate = [&](const TTerminateInfo& info) {
    if (info.Exception) failure = info.ExceptionMsg;
    if (info.TaskIndex == 0) finished = info.Finished;
    if (info.TaskIndex == -1) done.set_value();
  };
  TInputOptions in;
  in.Options = std::string("-f fakegrab ") + GetParam().options;
  int task = encoder.AddTask("video=0", in);
  ASSERT_GE(task, 0) << encoder.LastErrMsg();
  // The header is read inside AddTask, so the url is already known here, before Start.
  EXPECT_EQ(g_lastUrl, "video=0");
  TOutputOptions out;
  out.Options = " -c:v libx264 -pix_fmt yuv420p -preset ultrafast";
  ASSERT_GE(encoder.SetOutput(task, file, out), 0) << encoder.LastErrMsg();
  ASSERT_TRUE(encoder.Start(1));
  done.get_future().wait();
  encoder.ClearTasks();
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(finished);
  EXPECT_TRUE(g_closed);
  auto v = quorvane::testing::Probe(file);
  // ffprobe counts these frames by decoding the file, so copies that fill a gap count like any
  // other frame.
  EXPECT_EQ(std::stoi(v["nb_read_frames"]), GetParam().expectedFrames);
  EXPECT_NEAR(std::stod(v["duration"]), GetParam().expectedSeconds, 0.05);
}

// In the second row the last of the 20 frames sits in slot 19 + 5 = 24, which makes 25 frames. In
// the fifth, 1.01 s at 30 a second is 30.3 frames, rounded up to 31, or 1.033 s. In the last, ten
// real frames and five copies reach 1.5 s.
INSTANTIATE_TEST_SUITE_P(Cases, RegisteredFormatTest,
                         ::testing::Values(CfrCase{"-r 10 -frames 20", 20, 2.0},
                                           // Five lost frames are filled with the one before them.
                                           CfrCase{"-r 10 -frames 20 -gap_at 9 -gap 5", 25, 2.5},
                                           CfrCase{"-framerate 30 -frames 30", 30, 1.0},
                                           // Ended by the length asked for, long before the input's end,
                                           // on the frame that completes it...
                                           CfrCase{"-r 10 -frames 1000", 20, 2.0, 2'000'000},
                                           // ...a part of a frame taking a whole one...
                                           CfrCase{"-framerate 30 -frames 1000", 31, 1.033, 1'010'000},
                                           // ...and copies filling a gap stopping there too.
                                           CfrCase{"-r 10 -frames 20 -gap_at 9 -gap 15", 15, 1.5, 1'500'000}));

// Fails once in the header and once earlier, on an option value that is no number. Each message
// must name the culprit, and Start must then find nothing to run.
TEST(RegisteredFormat, FailedHeaderLeavesNoTask) {
  RegisterInputFormat(kFake);
  TFFEncoder encoder;
  TInputOptions in;
  in.Options = "-f fakegrab";
  EXPECT_LT(encoder.AddTask("bad", in), 0);
  EXPECT_NE(encoder.LastErrMsg().find("cannot open input \"bad\""), std::string::npos)
      << encoder.LastErrMsg();
  in.Options = "-f fakegrab -frames notanumber";
  EXPECT_LT(encoder.AddTask("video=0", in), 0);
  EXPECT_NE(encoder.LastErrMsg().find("-frames"), std::string::npos) << encoder.LastErrMsg();
  EXPECT_FALSE(encoder.Start(1));
}
