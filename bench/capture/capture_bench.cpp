// Measures, at the full 1920x1080x32 screen of the desktop it runs in:
//  1. grab + pointer + packet per frame (median, p90), the frame copied into
//     a fresh packet and, then, grabbed into a pooled segment the packet
//     references; run on this thread with the screen thread's routines;
//  2. the screen thread's CPU time while it captures at 60 fps for 10 s with
//     a consumer that takes every packet.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "capture/capture_state.h"
#include "capture/gdi_capture_context.h"
#include "capture/gdicapture.h"
#include "capture/packet_list.h"
#include "capture/screen_thread.h"
#include "platform/x11/x11_source.h"

using quorvane::capture::Tgdi_capture;
using Clock = std::chrono::steady_clock;

namespace {

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

AVFormatContext* Open(const std::map<std::string, std::string>& options) {
  const auto& format = quorvane::capture::gdicapture_input_format();
  AVFormatContext* s = avformat_alloc_context();
  s->priv_data = av_mallocz(static_cast<size_t>(format.priv_data_size));
  *static_cast<const AVClass**>(s->priv_data) = format.priv_class;
  av_opt_set_defaults(s->priv_data);
  AVDictionary* dict = nullptr;
  for (const auto& [k, v] : options) av_dict_set(&dict, k.c_str(), v.c_str(), 0);
  av_opt_set_dict2(s->priv_data, &dict, AV_OPT_SEARCH_CHILDREN);
  av_dict_free(&dict);
  s->url = av_strdup("video=0");
  if (format.read_header(s) < 0) {
    std::fprintf(stderr, "cannot open the capture (is DISPLAY set?)\n");
    std::exit(1);
  }
  return s;
}

void Close(AVFormatContext* s) {
  quorvane::capture::gdicapture_input_format().read_close(s);
  av_opt_free(s->priv_data);
  av_freep(&s->priv_data);
  avformat_free_context(s);
}

}  // namespace

int main() {
  av_log_set_level(AV_LOG_ERROR);
  std::printf("machine: %u cores (nproc), %s\n", std::thread::hardware_concurrency(), CpuModel().c_str());

  // 1. Per-frame work, with the screen thread idle (the capture not started):
  //    the frame copied into a fresh packet, then grabbed into a pooled
  //    segment that the packet references.
  for (const bool pooled : {false, true}) {
    AVFormatContext* s = Open({{"capture_flags", "cursor"}, {"framerate", "60"}});
    auto* ctx = static_cast<Tgdi_capture*>(s->priv_data);
    if (!pooled) {
      std::printf("frame: %dx%dx%d, %d bytes, shared memory: %s\n", ctx->width, ctx->height, ctx->bpp,
                  ctx->bmp_size, ctx->state->frame_image->shared() ? "yes" : "no");
    }
    if (pooled) quorvane::capture::TScreenThread::EnableFramePool(ctx);
    std::vector<double> ms;
    for (int i = 0; i < 300; ++i) {
      const auto t0 = Clock::now();
      long err = 0;
      if (!quorvane::capture::TScreenThread::GrabFrame(ctx, &err)) {
        std::fprintf(stderr, "grab failed: X error %ld\n", err);
        return 1;
      }
      if (ctx->cursor) quorvane::capture::TScreenThread::DrawCursor(ctx);
      {
        std::lock_guard lock(ctx->state->mutex());
        if (pooled) {
          quorvane::capture::TScreenThread::AppendFrameLocked(ctx, i);
        } else {
          quorvane::capture::append_packet_locked(ctx, ctx->screen_st_idx, i, ctx->state->frame_image->bits(),
                                                  ctx->bmp_size);
        }
      }
      const auto t1 = Clock::now();
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      // The consumer's part, outside the measurement.
      AVPacket* pkt = av_packet_alloc();
      {
        std::lock_guard lock(ctx->state->mutex());
        quorvane::capture::take_head_locked(ctx, pkt);
      }
      av_packet_free(&pkt);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("grab + pointer + %s per frame: median %.3f ms, p90 %.3f ms (target <= 3 ms)\n",
                pooled ? "pooled packet (no copy)" : "copy into a fresh packet", ms[ms.size() / 2],
                ms[ms.size() * 9 / 10]);
    Close(s);
  }

  // 2. The screen thread at 60 fps with a consumer that takes every packet.
  {
    AVFormatContext* s = Open({{"capture_flags", "cursor"}, {"framerate", "60"}});
    auto* ctx = static_cast<Tgdi_capture*>(s->priv_data);
    const auto& format = quorvane::capture::gdicapture_input_format();
    AVPacket* pkt = av_packet_alloc();
    format.read_packet(s, pkt);  // starts the capture
    av_packet_unref(pkt);
    const double cpu0 = ctx->state->ScreenThread->CpuSeconds();
    const auto t0 = Clock::now();
    int frames = 0;
    while (Clock::now() - t0 < std::chrono::seconds(10)) {
      if (format.read_packet(s, pkt) > 0) {
        ++frames;
        av_packet_unref(pkt);
      }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = ctx->state->ScreenThread->CpuSeconds() - cpu0;
    std::printf(
        "screen thread at 60 fps: %d frames in %.2f s (%.1f fps), CPU %.3f s = %.1f %% of one core "
        "(target <= 10 %%)\n",
        frames, wall, frames / wall, cpu, 100.0 * cpu / wall);
    av_packet_free(&pkt);
    Close(s);
  }
  return 0;
}
