#pragma once
// The sound side of the "gdicapture" input: a wave-in device with four
// rotating buffers whose full buffers become PCM packets on the capture's
// packet list. read_header calls open_wave then create_audio_stream when the
// input name selects audio; release_capture calls close_wave.

extern "C" {
#include <libavformat/avformat.h>
}

namespace quorvane::capture {

struct Tgdi_capture;

// Opens and starts the device named by ctx->device with the parsed audio
// options. False after logging why (read_header then fails with AVERROR(EIO)).
bool open_wave(Tgdi_capture* ctx);

// Declares the PCM stream. 0, or AVERROR(ENOMEM) when no stream can be added.
int create_audio_stream(AVFormatContext* s);

// Resets and closes the device (its callbacks do nothing once ctx->Stoped is
// set) and frees the wave buffers. Safe to call when nothing was opened.
void close_wave(Tgdi_capture* ctx);

}  // namespace quorvane::capture
