/*
 * Looks up by name the encoders, filters and muxers a recording relies on and gathers those not
 * found into one text, without opening any of them.
 */
#include "transcoder/library_check.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
}

namespace quorvane::transcoder {

std::string MissingLibraryPieces() {
  std::string missing;
  // With only mpeg4 and avi absent, the result is "encoder mpeg4, muxer avi".
  auto add = [&](const std::string& what) {
    if (!missing.empty()) missing += ", ";
    missing += what;
  };
  for (const char* name : {"libx264", "mpeg4", "wmv2", "libmp3lame", "wmav2"}) {
    if (!avcodec_find_encoder_by_name(name)) add(std::string("encoder ") + name);
  }
  // One of these five encoders is enough, so a gap is reported only when none is found.
  bool anyAac = false;
  for (const char* name : {"libfdk_aac", "libaacplus", "libfaac", "libvo_aacenc", "aac"}) {
    anyAac = anyAac || avcodec_find_encoder_by_name(name) != nullptr;
  }
  if (!anyAac) add("an AAC encoder");
  for (const char* name : {"movie", "overlay", "buffer", "buffersink"}) {
    if (!avfilter_get_by_name(name)) add(std::string("filter ") + name);
  }
  for (const char* name : {"mp4", "avi", "asf"}) {
    if (!av_guess_format(name, nullptr, nullptr)) add(std::string("muxer ") + name);
  }
  return missing;
}

}  // namespace quorvane::transcoder
