#pragma once
// The "gdicapture" input format: the screen (or one window) and a sound
// source presented to FFmpeg as an input whose packets are raw video frames
// and PCM buffers, time-stamped in microseconds on one clock.
//
// Input name: "video=WINDOW[:audio=DEVICE]" or "audio=DEVICE[:video=WINDOW]",
// WINDOW an X window id in decimal (0 = the whole screen), DEVICE the number
// of a sound source (-1 = the default one).

#include "capture/input_format.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace quorvane::capture {

// The option class of the private data ("ScreenCaptureFormat").
const AVClass* gdicapture_class();

// The record the transcoder's registry drives.
const InputFormat& gdicapture_input_format();

// Hands the record to a registry: called once at start-up with the
// registry's add function (which ignores a record it already holds).
void register_gdicapture(InputFormatRegistrar registrar);

// The operations of the format.
int read_header(AVFormatContext* s);
int read_packet(AVFormatContext* s, AVPacket* pkt);
int read_close(AVFormatContext* s);
// The recording stops: the screen thread ends (frames taken so far stay
// queued), the sound is waited for up to this moment (a second at most) and
// its partly filled buffer queued, and read_packet stops waiting for more.
// `stop_us`: when the stop was asked for, where the picture is held to.
int request_end(AVFormatContext* s, int64_t stop_us);
// What the user should be told about the capture under way (the sound
// source went away), or null.
const char* notice(AVFormatContext* s);
int silent_sound(AVFormatContext* s);

}  // namespace quorvane::capture
