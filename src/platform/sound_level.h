#pragma once
// A live peak level of one capture source, for a level meter: the source is
// opened through wave-in with short buffers while the meter is wanted, and
// every buffer that comes back raises the peak the meter takes next. A
// source that goes away (or is silent, or muted) reads 0; while closed no
// stream is open.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/wave_in.h"

namespace quorvane::platform {

// The largest magnitude among PCM samples (8-bit unsigned or 16-bit signed
// little endian), as a part of full scale: 0 for silence, up to 1.
float PeakLevel(const uint8_t* data, size_t bytes, int bits_per_sample);

class SoundLevel {
 public:
  SoundLevel() = default;
  ~SoundLevel();
  SoundLevel(const SoundLevel&) = delete;
  SoundLevel& operator=(const SoundLevel&) = delete;

  // Starts following wave-in device `device` (closing the one followed
  // before). False, with nothing open, when it cannot be opened.
  bool Open(uint32_t device);
  // Stops following; the stream is closed. Nothing happens when none is open.
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  // The peak (0..1) of the sound since the last call; 0 when none came.
  float TakePeak();

 private:
  static void OnWave(WaveInHandle device, unsigned message, void* instance, WaveHeader* header);

  WaveInHandle handle_ = nullptr;
  std::array<WaveHeader, 4> headers_{};
  std::array<std::vector<uint8_t>, 4> buffers_;
  std::atomic<float> peak_{0.0f};
  std::atomic<bool> closing_{false};
};

}  // namespace quorvane::platform
