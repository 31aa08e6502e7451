#pragma once
// The record by which an input format of ours is known to the transcoder's
// registry of extra input formats. FFmpeg 5 no longer lets a program register
// demuxers, so the registry drives these records itself through public API:
// it allocates the format context, gives it zero-filled private data of
// `priv_data_size` bytes whose first field is the AVClass pointer, applies the
// defaults and the options of `priv_class` with the AVOption functions, and
// then calls the three operations.

extern "C" {
#include <libavformat/avformat.h>
}

namespace quorvane::capture {

struct InputFormat {
  const char* name;  // as named after "-f"
  const char* long_name;
  int flags;                  // AVFMT_* flags, e.g. AVFMT_NOFILE
  const AVClass* priv_class;  // options of the private data
  int priv_data_size;         // bytes of zero-filled private data
  int (*read_header)(AVFormatContext* s);
  int (*read_packet)(AVFormatContext* s, AVPacket* pkt);
  int (*read_close)(AVFormatContext* s);
  // Optional: the recording stops. The input stops making new data, hands on
  // what it still holds for the time before the call (it may wait for it, a
  // second at most), and from then on read_packet returns what is left and
  // then AVERROR(EAGAIN) at once. `stop_us` is when the stop was asked for
  // (av_gettime_relative), which is before the call when the reader was busy.
  // Null: the input is simply closed.
  int (*request_end)(AVFormatContext* s, int64_t stop_us);
  // Optional: null, or a constant text the user should be told about the
  // recording under way (a source went away and the recording goes on).
  // Asked from the reading thread.
  const char* (*notice)(AVFormatContext* s);
  // Optional: nonzero once the input's chosen sound source has stayed
  // silent for the first seconds of its sound (muted, or the wrong device).
  // Asked from the reading thread.
  int (*silent_sound)(AVFormatContext* s);
};

// A registry's add function; it ignores a record it already holds.
using InputFormatRegistrar = void (*)(const InputFormat& format);

}  // namespace quorvane::capture
