// The screen input's input name and options, as a recording command hands
// them over: the first line is the input name ("video=HANDLE:audio=DEVICE"),
// the rest an input option string. The options go through the splitter and
// the option meaning into the input's option table, then the input's own
// parsers read them, as when the input opens (without touching the screen).
#include <cstddef>
#include <cstdint>
#include <string>

#include "capture/capture_steps.h"
#include "capture/gdi_capture_context.h"
#include "capture/gdicapture.h"
#include "transcoder/ms_args.h"
#include "transcoder/option_spec.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

using namespace quorvane;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t newline = text.find('\n');
  const std::string url = text.substr(0, newline);
  const std::string options = newline == std::string::npos ? std::string() : text.substr(newline + 1);

  transcoder::InputSpec spec;
  transcoder::ParseInputArgs(transcoder::SplitCommandLine(options), spec);

  AVFormatContext* s = avformat_alloc_context();
  if (!s) return 0;
  s->url = av_strndup(url.data(), url.size());
  auto* ctx = static_cast<capture::Tgdi_capture*>(av_mallocz(sizeof(capture::Tgdi_capture)));
  if (ctx && s->url) {
    ctx->class_ = capture::gdicapture_class();
    av_opt_set_defaults(ctx);
    s->priv_data = ctx;
    for (const auto& option : spec.formatOptions) av_opt_set(ctx, option.name.c_str(), option.value.c_str(), 0);
    if (capture::parse_input_name(s) >= 0) {
      capture::parse_video_options(s);
      capture::parse_audio_options(s);
    }
    av_opt_free(ctx);
  }
  av_free(ctx);
  s->priv_data = nullptr;
  avformat_free_context(s);
  return 0;
}
