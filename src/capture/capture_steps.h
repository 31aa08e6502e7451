#pragma once
// The steps read_header runs, each returning 0 or a negative AVERROR after
// logging why on the format context.

extern "C" {
#include <libavformat/avformat.h>
}

namespace quorvane::capture {

int parse_input_name(AVFormatContext* s);
int parse_video_options(AVFormatContext* s);
int parse_audio_options(AVFormatContext* s);

// Opens the source, sizes the capture, makes the frame image and starts the
// screen thread. 0 or AVERROR(EIO).
int setup_video(AVFormatContext* s);
// Declares the raw video stream and shows the frame window when asked.
// 0 or AVERROR(ENOMEM).
int create_video_stream(AVFormatContext* s);

// The real-time buffer's drop rule; true when the frame at hand is to be
// dropped. Advances the count of drop tests. Called with the mutex held.
bool check_realtime_buffer(AVFormatContext* s);

}  // namespace quorvane::capture
