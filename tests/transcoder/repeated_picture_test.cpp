// An input that says "nothing new" with empty video packets: the transcoder
// asks for them, each one becomes a copy of the last picture at its own time,
// and a change after a still stretch is in the very next frame of the file.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
}

#include "transcoder/ff_encoder.h"
#include "transcoder/input_format_registry.h"
#include "transcoder/probe_util.h"

using namespace quorvane::transcoder;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kRate = 25;

struct StillContext {
  const AVClass* cls;
  int repeat;  // set by the reader: unchanged frames go as empty packets
  int frames;
  int changeAt;  // the frame where a small block of the picture changes
  int next;
};

int g_repeatAsked = -1;
int g_emptySent = 0;

const AVOption kStillOptions[] = {{"repeat_unchanged",
                                   "",
                                   offsetof(StillContext, repeat),
                                   AV_OPT_TYPE_BOOL,
                                   {.i64 = 0},
                                   0,
                                   1,
                                   AV_OPT_FLAG_DECODING_PARAM,
                                   nullptr},
                                  {"frames",
                                   "",
                                   offsetof(StillContext, frames),
                                   AV_OPT_TYPE_INT,
                                   {.i64 = 20},
                                   1,
                                   1000,
                                   AV_OPT_FLAG_DECODING_PARAM,
                                   nullptr},
                                  {"change_at",
                                   "",
                                   offsetof(StillContext, changeAt),
                                   AV_OPT_TYPE_INT,
                                   {.i64 = 10},
                                   0,
                                   1000,
                                   AV_OPT_FLAG_DECODING_PARAM,
                                   nullptr},
                                  {nullptr, nullptr, 0, AV_OPT_TYPE_INT, {.i64 = 0}, 0, 0, 0, nullptr}};

const AVClass kStillClass = [] {
  AVClass c{};
  c.class_name = "StillFormat";
  c.item_name = av_default_item_name;
  c.option = kStillOptions;
  c.version = LIBAVUTIL_VERSION_INT;
  return c;
}();

int StillReadHeader(AVFormatContext* s) {
  g_repeatAsked = static_cast<StillContext*>(s->priv_data)->repeat;
  g_emptySent = 0;
  AVStream* st = avformat_new_stream(s, nullptr);
  if (!st) return AVERROR(ENOMEM);
  st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  st->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
  st->codecpar->format = AV_PIX_FMT_BGRA;
  st->codecpar->width = kWidth;
  st->codecpar->height = kHeight;
  st->time_base = AVRational{1, 1000000};
  st->avg_frame_rate = st->r_frame_rate = AVRational{kRate, 1};
  return 0;
}

// A detailed picture; from changeAt on, a 4x4 block near the middle differs.
int StillReadPacket(AVFormatContext* s, AVPacket* pkt) {
  auto* c = static_cast<StillContext*>(s->priv_data);
  if (c->next >= c->frames) return AVERROR_EOF;
  const bool changes = c->next == 0 || c->next == c->changeAt;
  if (c->repeat && !changes) {
    int err = av_new_packet(pkt, 0);
    if (err < 0) return err;
    ++g_emptySent;
  } else {
    int err = av_new_packet(pkt, kWidth * kHeight * 4);
    if (err < 0) return err;
    for (int i = 0; i < kWidth * kHeight * 4; ++i) pkt->data[i] = static_cast<uint8_t>(i * 7 + i / 256);
    if (c->next >= c->changeAt) {
      for (int y = 20; y < 24; ++y) std::memset(pkt->data + (y * kWidth + 30) * 4, 0xFF, 16);
    }
  }
  // A little jitter either way, as a real clock gives.
  const int64_t periodUs = 1000000 / kRate;
  pkt->pts = pkt->dts = c->next * periodUs + (c->next % 3 - 1) * periodUs / 5;
  pkt->stream_index = 0;
  ++c->next;
  return pkt->size;
}

int StillReadClose(AVFormatContext*) { return 0; }

const quorvane::capture::InputFormat kStill = {"stillgrab",     "test input",         AVFMT_NOFILE,
                                               &kStillClass,    sizeof(StillContext), StillReadHeader,
                                               StillReadPacket, StillReadClose};

// The MD5 of every decoded frame of the file, in order.
std::vector<std::string> FrameDigests(const std::string& file) {
  std::istringstream lines(quorvane::testing::RunCapture(
      "ffmpeg -nostdin -v error -i " + quorvane::testing::Quote(file) + " -f framemd5 - 2>/dev/null"));
  std::vector<std::string> digests;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    digests.push_back(line.substr(line.rfind(',') + 1));
  }
  return digests;
}

struct Outcome {
  std::string failure;
  std::vector<std::string> digests;
};

Outcome Record(const std::string& file, const std::string& output, const std::string& filter) {
  RegisterInputFormat(kStill);
  TFFEncoder encoder;
  std::promise<void> done;
  Outcome outcome;
  encoder.OnTerminate = [&](const TTerminateInfo& info) {
    if (info.Exception) outcome.failure = info.ExceptionMsg;
    if (info.TaskIndex == -1) done.set_value();
  };
  TInputOptions in;
  in.Options = "-f stillgrab -frames 20 -change_at 10";
  const int task = encoder.AddTask("video=0", in);
  if (task < 0) return {encoder.LastErrMsg(), {}};
  TOutputOptions out;
  out.Options = output + filter;
  if (encoder.SetOutput(task, file, out) < 0) return {encoder.LastErrMsg(), {}};
  if (!encoder.Start(1)) return {"not started", {}};
  done.get_future().wait();
  encoder.ClearTasks();
  outcome.digests = FrameDigests(file);
  return outcome;
}

}  // namespace

TEST(RepeatedPicture, EmptyPacketsRepeatTheLastPictureAndAChangeShowsInTheNextFrame) {
  struct Case {
    const char* what;
    const char* file;
    const char* output;
    const char* filter;
  };
  // Lossless, so that equal pictures give equal frames; with and without a
  // filter graph that draws into the picture (inverting, so a picture drawn
  // into twice would show).
  const Case cases[] = {
      {"no filters", "still.mkv", " -c:v ffv1 -pix_fmt yuv420p", ""},
      {"through a filter graph", "still-filtered.mkv", " -c:v ffv1 -pix_fmt yuv420p",
       " -vf drawbox=x=2:y=2:w=8:h=8:color=invert:t=fill"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quorvane::testing::TempDir dir;
    const Outcome got = Record(dir.File(c.file), c.output, c.filter);
    ASSERT_EQ(got.failure, "");
    EXPECT_EQ(g_repeatAsked, 1);
    EXPECT_EQ(g_emptySent, 18);
    ASSERT_EQ(got.digests.size(), 20u);
    for (size_t i = 1; i < 20; ++i) {
      if (i == 10) {
        EXPECT_NE(got.digests[i], got.digests[i - 1]) << "the change is not in frame 10";
      } else {
        EXPECT_EQ(got.digests[i], got.digests[i - 1]) << "frame " << i << " differs from the one before";
      }
    }
  }
}
