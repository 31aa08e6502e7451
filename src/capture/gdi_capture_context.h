#pragma once
// The capture context of one opened "gdicapture" input. FFmpeg allocates it
// zero-filled as the format context's private data and frees it after
// read_close, so it must stay a standard-layout record whose zero bytes are a
// valid state: no C++ object lives inline. The record holds the option
// fields and the capture's running values as plain data, and one pointer to
// what the capture owns (capture/capture_state.h: the packet queue, the
// source, the threads and the devices), made by read_header and destroyed by
// read_close.
//
// Flags shared between threads (Started, Stopped, error, cursor, time_start)
// are plain aligned integers; every cross-thread access goes through the
// load/store helpers below, which use std::atomic_ref.

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace quorvane::capture {

struct CaptureState;

struct Tgdi_capture {
  const AVClass* class_;  // set by FFmpeg's option system; must come first
  int32_t Started;        // 1 from the first read_packet on
  int64_t time_start;     // monotonic microseconds of the first frame; 0 = not begun
  int32_t Stopped;        // 1 once capture has ended
  int32_t error;          // the fatal error that set Stopped, or 0
  int64_t Paused;         // address of the external 32-bit pause flag; 0 = never paused
  CaptureState* state;    // what the capture owns (read_header to read_close); null before and after
  int32_t screen;         // 1 when the input name selects video
  int32_t screen_st_idx;
  unsigned long window_handle;  // X window id; 0 = the whole screen
  AVRational requested_framerate;
  int64_t time_frame;  // schedule: microseconds x frames per second
  int32_t x_off;
  int32_t y_off;
  int32_t cursor;    // 1 while the pointer is drawn
  int32_t bmp_size;  // bytes of one frame
  int32_t width;
  int32_t height;
  int32_t bpp;
  int32_t client;  // 1 = the application's window, 0 = with its frame
  int32_t capture_flags;
  char* capture_offset;
  char* video_size;
  int32_t requested_width;
  int32_t requested_height;
  char* framerate_str;
  AVPixelFormat pix_fmt;
  int32_t show_frame;
  int64_t curbufsize;        // payload bytes in the queue, video and audio (under state->mutex())
  uint32_t video_frame_num;  // drop tests made so far
  int32_t check_bound;
  // Sound side (plain values here; the devices themselves are state->wave_capture
  // and state->system_capture).
  int32_t wave;
  int32_t wave_st_idx;
  uint32_t device;  // 4294967295 = the default source
  int32_t sample_rate;
  int32_t channels;
  int32_t sample_format;  // bits per sample, 8 or 16
  AVSampleFormat sample_fmt;
  AVCodecID wave_codec_id;
  int32_t wave_bufsize;
  int32_t WaveBufIdx;
  char* sample_fmt_str;
  int64_t PauseTime;
  int64_t TotalPauseTime;
  int32_t repeat_unchanged;  // 1: a frame with nothing new comes as an empty packet
  // What the computer plays, as a second sound stream beside the device's
  // (state->system_capture): 1 when asked for.
  int32_t system_sound;
  int32_t system_st_idx;
  AVFormatContext* s;  // owner; context of every log message
};

static_assert(std::is_standard_layout_v<Tgdi_capture>);
static_assert(std::is_trivially_default_constructible_v<Tgdi_capture>);
static_assert(offsetof(Tgdi_capture, class_) == 0);

// Whole-value, lock-free reads and writes of the shared flags.
inline int32_t load_flag(const int32_t& v) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(v)).load(std::memory_order_acquire);
}
inline void store_flag(int32_t& v, int32_t x) {
  std::atomic_ref<int32_t>(v).store(x, std::memory_order_release);
}
inline int64_t load_time(const int64_t& v) {
  return std::atomic_ref<int64_t>(const_cast<int64_t&>(v)).load(std::memory_order_acquire);
}
inline void store_time(int64_t& v, int64_t x) {
  std::atomic_ref<int64_t>(v).store(x, std::memory_order_release);
}

// True while the external pause flag (if any) is set.
inline bool pause_flag_set(const Tgdi_capture* ctx) {
  if (ctx->Paused == 0) return false;
  const auto* flag = reinterpret_cast<const int32_t*>(static_cast<intptr_t>(ctx->Paused));
  return load_flag(*flag) != 0;
}

// Marks the capture as ended by a fatal error, unless it has ended already.
// Returns true when this call ended it.
inline bool stop_with_error(Tgdi_capture* ctx, int err) {
  if (load_flag(ctx->Stopped)) return false;
  store_flag(ctx->error, err);
  store_flag(ctx->Stopped, 1);
  return true;
}

}  // namespace quorvane::capture
