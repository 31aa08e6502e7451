#pragma once
// Converts the sound of an output's mix (what a loopback hands over: 32-bit
// float as a rule, 16 or 32-bit integers at times, often more than two
// channels, at the output's own rate) to the PCM a recording takes (8-bit
// unsigned or 16-bit signed, the recording's channels and rate). More
// channels are folded down, not dropped: a surround mix keeps its centre
// and rear in the two channels. Plain C++ over libswresample, so that it is
// the same on every system.
//
// Not thread-safe: one reader feeds it.

#include <cstdint>
#include <vector>

#include "platform/wave_in.h"

struct SwrContext;

namespace quorvane::platform {

// The layout of one interleaved frame of a mix.
struct MixFormat {
  enum Sample { kFloat32, kInt16, kInt32 } sample = kFloat32;
  uint16_t channels = 0;
  // Speaker positions, one bit each in the order the channels come
  // (front left = 0x1, front right = 0x2, front centre = 0x4, ...); 0 when
  // the output does not say, then the usual layout for the count is taken.
  uint32_t channel_mask = 0;
  uint32_t rate = 0;

  uint32_t BytesPerFrame() const;
};

class MixConverter {
 public:
  MixConverter() = default;
  ~MixConverter();
  MixConverter(const MixConverter&) = delete;
  MixConverter& operator=(const MixConverter&) = delete;

  // Prepares converting `from` to `to` (PCM, 8 or 16 bits); false when
  // either cannot be converted (nothing is kept then).
  bool Open(const MixFormat& from, const WaveFormat& to);
  bool IsOpen() const { return swr_ != nullptr; }

  // Converts `frames` frames of the mix (silence when `data` is null),
  // appending what comes out to `out`. The resampler holds back a few
  // frames of each call until the next one.
  bool Convert(const uint8_t* data, uint32_t frames, std::vector<uint8_t>* out);

 private:
  SwrContext* swr_ = nullptr;
  MixFormat from_{};
  WaveFormat to_{};
  std::vector<uint8_t> zeros_;  // a silent mix, for `data` == null
};

}  // namespace quorvane::platform
