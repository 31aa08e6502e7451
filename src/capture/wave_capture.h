#pragma once
// The sound side of the "gdicapture" input: a wave-in device with four
// rotating buffers whose full buffers become PCM packets on the capture's
// packet queue. read_header calls open_wave then create_audio_stream when the
// input name selects audio or the system_sound option is set; the capture's
// state owns the devices (CaptureState::wave_capture for the chosen device,
// CaptureState::system_capture for what the computer plays) and closes them
// when it goes. Each source is a stream of its own with its own clock
// estimate, time line and pause edges; the transcoder mixes them.
//
// Time stamps: a packet is stamped with the moment its first sample was
// recorded (microseconds since time_start, less the time spent paused), the
// clock and origin of the video frames. The moment comes from the wave-in
// layer's estimate of the device's clock, so the stamps follow a device that
// runs fast or slow; the transcoder places the sound by them. Samples recorded before the first
// video frame and samples recorded while the pause flag was set are left out,
// so that sound and picture line up and the sound has no gap across a pause.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/wave_in.h"

extern "C" {
#include <libavformat/avformat.h>
}

// The device and everything the sound side keeps for one capture
// (capture/wave_capture.cpp). Its destructor resets and closes the device
// (whose callbacks do nothing once the capture is Stopped) and frees the
// wave buffers.
struct WaveCapture;

namespace quorvane::capture {

struct Tgdi_capture;

struct WaveCaptureDelete {
  void operator()(WaveCapture* wc) const;
};
using WaveCapturePtr = std::unique_ptr<WaveCapture, WaveCaptureDelete>;

// Opens and starts the device named by ctx->device (when ctx->wave is set)
// and what the computer plays (when ctx->system_sound is set) with the parsed
// audio options. False after logging why (read_header then fails with
// AVERROR(EIO)); what was made is left to the capture's state.
bool open_wave(Tgdi_capture* ctx);

// Declares the PCM streams: the device's (ctx->wave_st_idx), then what the
// computer plays (ctx->system_st_idx). 0, or AVERROR(ENOMEM) when no stream
// can be added.
int create_audio_stream(AVFormatContext* s);

// The devices' callback: `instance` is the source's WaveCapture.
void wave_in_proc(platform::WaveInHandle device, unsigned message, void* instance,
                  platform::WaveHeader* header);

// Ends the sound at the monotonic time `end`: sound recorded from then on is
// left out; waits (at most one second) until each device has recorded the
// sound up to `end`, then stops it, so that the buffer it was filling
// becomes its last packet. Nothing happens when no device is recording.
void finish_wave(Tgdi_capture* ctx, int64_t end);

// A span of time during which the pause flag was set, on the time line of
// the sound buffers (the monotonic clock as the device's stamps estimate it);
// `end` is 0 while the pause lasts.
struct PauseSpan {
  int64_t begin;
  int64_t end;
};

// Picks from one returned buffer (`frames` frames of `block` bytes at `rate`
// per second, the first recorded at `first_time`) the frames recorded at or
// after `time_start` and outside every pause, appends them to `kept`, and sets
// `pts` to the time stamp of the first kept frame: its time since time_start
// less the paused time before it. False when no frame is kept.
bool keep_recorded_sound(const uint8_t* data, uint32_t frames, uint32_t block, uint32_t rate,
                         int64_t first_time, int64_t time_start, const std::vector<PauseSpan>& pauses,
                         std::vector<uint8_t>* kept, int64_t* pts);

// What the user is told when the sound source goes away, for the reason
// WaveInGetLostReason gives.
const char* wave_lost_text(unsigned reason);

// The same for what the computer plays.
const char* system_sound_lost_text(unsigned reason);

// Null, or (from the first time a sound source went away during the
// capture on) why the sound went silent; the text is a constant.
const char* wave_notice(const Tgdi_capture* ctx);

// True once the chosen device (what the computer plays when it is the only
// source) has handed on its first seconds of sound and all of it was silent.
bool wave_silent(const Tgdi_capture* ctx);

// The readable text of a wave-in result code, at most 256 characters.
std::string wave_error_text(unsigned result);

}  // namespace quorvane::capture
