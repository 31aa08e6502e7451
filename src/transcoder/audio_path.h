#pragma once
// The audio side of a task: decoding the input's PCM, resampling it to the
// encoder's sample format, rate and channel layout, cutting it into the
// encoder's frame size, and encoding it with time stamps that count samples.
// The sound follows the input's time stamps by a slowly varying resampling
// ratio, so a sound card whose clock is off stays with the picture, while
// jitter in the stamps leaves no gaps or overlaps.

#include <cstdint>
#include <string>
#include <vector>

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

  // One input stream, or several that are mixed into the one sound track
  // (a microphone and what the computer plays): each keeps its own decoder
  // and its own resampler following its own time stamps, and their sound is
  // added sample by sample where the stamps place it. The encoder's rate and
  // channels come from `spec`, else from the first input.
  std::string Open(const AVStream* input, const OutputSpec& spec, MediaOutput& output);
  std::string Open(const std::vector<const AVStream*>& inputs, const OutputSpec& spec, MediaOutput& output);
  // A packet of input `lane` (the index into Open's inputs).
  int Feed(const AVPacket* pkt, int64_t originUs) { return Feed(0, pkt, originUs); }
  int Feed(size_t lane, const AVPacket* pkt, int64_t originUs);
  // Drains the decoders, the resamplers and the encoder. With `endUs`, the
  // sound is first made that long: silence fills what the input had not yet
  // delivered when the task stopped, so sound and picture end together.
  int Flush(int64_t endUs = 0);
  int64_t DurationUs() const;
  const std::string& LastError() const { return error_; }

 private:
  // One input's way to the mix: its sound, resampled to the encoder's
  // format and placed by its time stamps, waits in `fifo`, whose first
  // sample is at `pos` on the output's time line (samples of the encoder's
  // rate from the picture's start).
  struct Lane {
    const AVStream* input = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    bool started = false;
    int64_t originUs = 0;  // the input's time of the picture's start
    int64_t pos = 0;
  };

  std::string OpenLane(Lane& lane, const AVStream* input);
  std::string OpenEncoder(const OutputSpec& spec, MediaOutput& output);
  int Drain(Lane& lane);
  int HandleDecoded(Lane& lane, AVFrame* frame, int64_t originUs);
  // Resamples `count` samples (none: what the resampler holds) into the lane's fifo.
  int Resample(Lane& lane, const uint8_t** input, int count);
  // Moves what every lane has (with `final`, what any lane has) into the
  // encoder's fifo, adding the lanes' sound.
  int Mix(bool final);
  // Starts the sound's time line past the hidden delay (see Open).
  void SkipHiddenDelay();
  int EncodeFromFifo(bool final);
  int FitToEnd(int64_t endUs);
  int CutEnd(int64_t excess);
  int WriteSilence(int64_t samples);
  int Encode(AVFrame* frame);
  int Fail(int err, const std::string& what);

  std::vector<Lane> lanes_;
  MediaOutput* output_ = nullptr;
  AVStream* stream_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;  // mixed sound waiting for the encoder
  AVFrame* decoded_ = nullptr;
  AVFrame* chunk_ = nullptr;
  AVPacket* packet_ = nullptr;
  int frameSize_ = 1024;
  bool started_ = false;
  int64_t mixed_ = 0;    // the output's time line up to which the lanes are mixed
  int64_t nextPts_ = 0;  // in samples of the encoder's rate
  // The encoder's start-up delay (priming samples) where the container cannot
  // signal it, and how much of it is still to be cut from the start of the sound.
  int64_t hiddenDelay_ = 0;
  int64_t toDiscard_ = 0;
  std::string error_;
};

}  // namespace quorvane::transcoder
