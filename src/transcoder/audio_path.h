#pragma once
// The audio side of a task: decoding the input's PCM, resampling it to the
// encoder's sample format, rate and channel layout, cutting it into the
// encoder's frame size, and encoding it with time stamps that count samples.
// The sound follows the input's time stamps by a slowly varying resampling
// ratio, so a sound card whose clock is off stays with the picture, while
// jitter in the stamps leaves no gaps or overlaps.

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
}

#include "transcoder/option_spec.h"

struct SwrContext;

namespace quorvane::transcoder {

class MediaOutput;

class AudioPath {
 public:
  AudioPath() = default;
  ~AudioPath();
  AudioPath(const AudioPath&) = delete;
  AudioPath& operator=(const AudioPath&) = delete;

  std::string Open(const AVStream* input, const OutputSpec& spec, MediaOutput& output);
  int Feed(const AVPacket* pkt, int64_t originUs);
  // Drains the decoder, the resampler and the encoder. With `endUs`, the
  // sound is first made that long: silence fills what the input had not yet
  // delivered when the task stopped, so sound and picture end together.
  int Flush(int64_t endUs = 0);
  int64_t DurationUs() const;
  const std::string& LastError() const { return error_; }

 private:
  int HandleDecoded(AVFrame* frame, int64_t originUs);
  // Resamples `count` samples (none: what the resampler holds) into the fifo.
  int Resample(const uint8_t** input, int count);
  // Starts the sound's time line past the hidden delay (see Open).
  void SkipHiddenDelay();
  int EncodeFromFifo(bool final);
  int FitToEnd(int64_t endUs);
  int CutEnd(int64_t excess);
  int WriteSilence(int64_t samples);
  int Encode(AVFrame* frame);
  int Fail(int err, const std::string& what);

  const AVStream* input_ = nullptr;
  MediaOutput* output_ = nullptr;
  AVStream* stream_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  AVFrame* decoded_ = nullptr;
  AVFrame* chunk_ = nullptr;
  AVPacket* packet_ = nullptr;
  int frameSize_ = 1024;
  bool started_ = false;
  int64_t originUs_ = 0;  // the input's time of the picture's start
  int64_t nextPts_ = 0;   // in samples of the encoder's rate
  // The encoder's start-up delay (priming samples) where the container cannot
  // signal it, and how much of it is still to be cut from the start of the sound.
  int64_t hiddenDelay_ = 0;
  int64_t toDiscard_ = 0;
  std::string error_;
};

}  // namespace quorvane::transcoder
