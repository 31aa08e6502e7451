/*
 * Looks up encoders and sets codec context options from text, turning each failure into a readable
 * message: FindEncoder puts it in reason beside a null result, SetCodecOption returns it.
 */
#include "transcoder/encoder_options.h"

extern "C" {
#include <libavutil/opt.h>
}

#include "transcoder/av_error.h"

namespace quorvane::transcoder {

const AVCodec* FindEncoder(const std::string& name, AVCodecID fallback, AVMediaType type,
                           std::string& reason) {
  const AVCodec* codec =
      name.empty() ? avcodec_find_encoder(fallback) : avcodec_find_encoder_by_name(name.c_str());
  const char* kind = type == AVMEDIA_TYPE_VIDEO ? "video" : "audio";
  if (!codec) {
    reason = name.empty() ? std::string("no default ") + kind + " encoder for this container"
                          : std::string("unknown ") + kind + " encoder \"" + name + "\"";
    return nullptr;
  }
  // A lookup by name ignores the kind: "aac" asked for as video is found, then refused here.
  if (codec->type != type) {
    reason = "\"" + name + "\" is not a " + kind + " encoder";
    return nullptr;
  }
  return codec;
}

std::string SetCodecOption(AVCodecContext* ctx, const char* name, const std::string& value,
                           const char* shownAs) {
  if (value.empty()) return {};
  // Flags 0 search the context's own options, not the encoder's private ones.
  int err = av_opt_set(ctx, name, value.c_str(), 0);
  if (err < 0)
    return std::string("invalid value \"") + value + "\" for \"" + shownAs + "\": " + AvErrorText(err);
  return {};
}

}  // namespace quorvane::transcoder
