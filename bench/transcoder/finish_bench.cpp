// Time from the stop to the closed file for a long MP4 recording: the
// muxer's side only (trailer, fragment index, the length stamped into the
// header, the last flush to the disk), after an hour of 30 fps video written
// as small packets. The packets' size does not matter to the finish, which
// never goes over the file's data again.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "transcoder/media_output.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using quorvane::transcoder::MediaOutput;

void FinishAfter(benchmark::State& state) {
  const int64_t seconds = state.range(0);
  constexpr int kFps = 30;
  const std::string file = "/tmp/quorvane-finish-bench-" + std::to_string(getpid()) + ".mp4";
  AVPacket* pkt = av_packet_alloc();
  for (auto _ : state) {
    state.PauseTiming();
    MediaOutput out;
    if (!out.Create(file).empty()) {
      state.SkipWithError("no mp4 muxer");
      break;
    }
    AVStream* stream = avformat_new_stream(out.Context(), nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_MPEG4;
    stream->codecpar->width = 1920;
    stream->codecpar->height = 1080;
    stream->time_base = AVRational{1, kFps};
    if (!out.OpenFile("").empty()) {
      state.SkipWithError("cannot open the file");
      break;
    }
    for (int64_t i = 0; i < seconds * kFps; ++i) {
      av_new_packet(pkt, 200);
      std::memset(pkt->data, static_cast<int>(i), 200);
      pkt->pts = pkt->dts = i;
      pkt->duration = 1;
      if (i % kFps == 0) pkt->flags |= AV_PKT_FLAG_KEY;
      out.Write(pkt, stream, AVRational{1, kFps});
      av_packet_unref(pkt);
    }
    state.ResumeTiming();
    const std::string reason = out.Finish();
    state.PauseTiming();
    if (!reason.empty()) state.SkipWithError(reason.c_str());
    std::remove(file.c_str());
    state.ResumeTiming();
  }
  av_packet_free(&pkt);
}

BENCHMARK(FinishAfter)->Arg(600)->Arg(3600)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
