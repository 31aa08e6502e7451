#include "platform/sound_level.h"

#include <algorithm>
#include <cstdlib>

namespace quorvane::platform {
namespace {

// Mono at a modest rate is enough to see the level; 25 ms buffers let the
// meter move smoothly.
constexpr uint32_t kRate = 22050;
constexpr uint32_t kBufferFrames = kRate / 40;

}  // namespace

float PeakLevel(const uint8_t* data, size_t bytes, int bits_per_sample) {
  int peak = 0;
  if (bits_per_sample == 8) {
    for (size_t i = 0; i < bytes; ++i) peak = std::max(peak, std::abs(int{data[i]} - 128));
    return static_cast<float>(peak) / 128.0f;
  }
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const auto v = static_cast<int16_t>(static_cast<uint16_t>(data[i] | (data[i + 1] << 8)));
    peak = std::max(peak, std::abs(int{v}));
  }
  return static_cast<float>(peak) / 32768.0f;
}

SoundLevel::~SoundLevel() { Close(); }

bool SoundLevel::Open(uint32_t device) {
  Close();
  WaveFormat f;
  f.channels = 1;
  f.samples_per_sec = kRate;
  f.bits_per_sample = 16;
  f.block_align = 2;
  f.avg_bytes_per_sec = kRate * 2;
  closing_ = false;
  peak_ = 0.0f;
  // A source that goes away is waited for: it reads as silence meanwhile.
  // The open does not wait for the first sound: the window opens the meter.
  if (WaveInOpen(&handle_, device, &f, &SoundLevel::OnWave, this, kWaveReconnect | kWaveNoFirstSoundWait) !=
      kWaveNoError) {
    handle_ = nullptr;
    return false;
  }
  for (size_t i = 0; i < headers_.size(); ++i) {
    buffers_[i].assign(size_t{kBufferFrames} * f.block_align, 0);
    headers_[i] = WaveHeader{};
    headers_[i].data = buffers_[i].data();
    headers_[i].buffer_length = static_cast<uint32_t>(buffers_[i].size());
    if (WaveInPrepareHeader(handle_, &headers_[i]) != kWaveNoError ||
        WaveInAddBuffer(handle_, &headers_[i]) != kWaveNoError) {
      Close();
      return false;
    }
  }
  if (WaveInStart(handle_) != kWaveNoError) {
    Close();
    return false;
  }
  return true;
}

void SoundLevel::Close() {
  if (handle_ == nullptr) return;
  closing_ = true;  // the buffers the reset hands back stay out
  WaveInReset(handle_);
  for (WaveHeader& h : headers_) WaveInUnprepareHeader(handle_, &h);
  WaveInClose(handle_);
  handle_ = nullptr;
  peak_ = 0.0f;
}

float SoundLevel::TakePeak() { return peak_.exchange(0.0f); }

void SoundLevel::OnWave(WaveInHandle device, unsigned message, void* instance, WaveHeader* header) {
  auto* self = static_cast<SoundLevel*>(instance);
  if (message != kWimData || header == nullptr || self->closing_) return;
  const float peak = PeakLevel(header->data, header->bytes_recorded, 16);
  float seen = self->peak_.load();
  while (peak > seen && !self->peak_.compare_exchange_weak(seen, peak)) {
  }
  WaveInAddBuffer(device, header);
}

}  // namespace quorvane::platform
