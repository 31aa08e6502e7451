/*
 * Turns interleaved frames of an output's mix into 8-bit unsigned or 16-bit signed PCM through one
 * libswresample context. Open checks both formats and builds the context in place of the one
 * before; Convert then feeds it packet by packet and appends what comes out. The context carries
 * resampler state from call to call, so packets must come in the order they were played. After a
 * failed Open there is no context, and Convert returns false until an Open succeeds.
 */
#include "platform/mix_converter.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace quorvane::platform {
namespace {

AVSampleFormat MixSampleFormat(MixFormat::Sample sample) {
  switch (sample) {
    case MixFormat::kFloat32:
      return AV_SAMPLE_FMT_FLT;
    case MixFormat::kInt16:
      return AV_SAMPLE_FMT_S16;
    case MixFormat::kInt32:
      return AV_SAMPLE_FMT_S32;
  }
  return AV_SAMPLE_FMT_NONE;
}

// The mix's speaker layout: its mask when that names one position per
// channel, else the usual layout for the count.
AVChannelLayout MixLayout(const MixFormat& f) {
  AVChannelLayout layout{};
  // Mask 0x3 with two channels has two bits set and is used; the same mask with six channels names
  // too few positions, so the default six-channel layout is taken.
  if (f.channel_mask != 0 && __builtin_popcount(f.channel_mask) == f.channels &&
      av_channel_layout_from_mask(&layout, f.channel_mask) == 0)
    return layout;
  av_channel_layout_default(&layout, f.channels);
  return layout;
}

}  // namespace

uint32_t MixFormat::BytesPerFrame() const { return uint32_t{channels} * (sample == kInt16 ? 2u : 4u); }

MixConverter::~MixConverter() { swr_free(&swr_); }

bool MixConverter::Open(const MixFormat& from, const WaveFormat& to) {
  swr_free(&swr_);
  if (from.channels == 0 || from.channels > 64 || from.rate == 0) return false;
  if (to.format_tag != kWaveFormatPcm || (to.bits_per_sample != 8 && to.bits_per_sample != 16) ||
      to.channels == 0 || to.channels > 64 || to.samples_per_sec == 0)
    return false;
  AVChannelLayout in = MixLayout(from);
  AVChannelLayout out{};
  av_channel_layout_default(&out, to.channels);
  SwrContext* swr = nullptr;
  int r = swr_alloc_set_opts2(&swr, &out, to.bits_per_sample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16,
                              static_cast<int>(to.samples_per_sec), &in, MixSampleFormat(from.sample),
                              static_cast<int>(from.rate), 0, nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  // A mono mix goes to every channel at full level, not as a centre
  // speaker's share.
  if (r >= 0 && swr != nullptr && from.channels == 1) {
    // One row per output channel and one column for the mono input, hence the stride of 1. It has
    // to be set before swr_init, which would otherwise build its own mix.
    std::vector<double> ones(to.channels, 1.0);
    r = swr_set_matrix(swr, ones.data(), 1);
  }
  if (r < 0 || swr == nullptr || swr_init(swr) < 0) {
    swr_free(&swr);
    return false;
  }
  swr_ = swr;
  from_ = from;
  to_ = to;
  return true;
}

bool MixConverter::Convert(const uint8_t* data, uint32_t frames, std::vector<uint8_t>* out) {
  if (swr_ == nullptr) return false;
  if (frames == 0) return true;
  if (data == nullptr) {
    // Zero is silence in every mix sample format.
    zeros_.assign(static_cast<size_t>(frames) * from_.BytesPerFrame(), 0);
    data = zeros_.data();
  }
  // An upper bound that counts frames still held from earlier calls. The output grows by that much
  // and is cut to what was really made, or back to its old size on failure.
  const int most = swr_get_out_samples(swr_, static_cast<int>(frames));
  if (most < 0) return false;
  const size_t block = size_t{to_.channels} * to_.bits_per_sample / 8u;
  const size_t at = out->size();
  out->resize(at + static_cast<size_t>(most) * block);
  uint8_t* dst = out->data() + at;
  const uint8_t* src = data;
  const int made = swr_convert(swr_, &dst, most, &src, static_cast<int>(frames));
  if (made < 0) {
    out->resize(at);
    return false;
  }
  out->resize(at + static_cast<size_t>(made) * block);
  return true;
}

}  // namespace quorvane::platform
