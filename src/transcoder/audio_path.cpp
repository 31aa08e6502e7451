#include "transcoder/audio_path.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <tuple>

extern "C" {
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "transcoder/av_error.h"
#include "transcoder/encoder_options.h"
#include "transcoder/media_output.h"

namespace quorvane::transcoder {

namespace {

// At most this much silence is filled in at either end of the sound: its
// input lags behind the picture by what it buffers (whole device buffers,
// and sources that hand over seconds at a time).
constexpr int64_t kMaxFillUs = 10'000'000;
// The resampler follows the sound's time stamps by stretching it at most
// this much (0.5 %: sound cards are up to 0.3 % off, and the pitch change is
// not heard)...
constexpr double kMaxStretch = 0.005;
// ...and never by silence or a cut: holes in the sound are filled by the
// capture, by the system clock, and a source that hands over its sound
// ahead of time stamps it unevenly; a step there would lengthen the sound
// past the picture.
constexpr double kHardStepSec = 1e6;

int NearestRate(const AVCodec* codec, int wanted) {
  if (!codec->supported_samplerates) return wanted;
  int best = 0;
  for (const int* r = codec->supported_samplerates; *r; ++r) {
    if (*r == wanted) return wanted;
    if (!best || std::abs(*r - wanted) < std::abs(best - wanted)) best = *r;
  }
  return best ? best : wanted;
}

AVSampleFormat PickSampleFormat(const AVCodec* codec, AVSampleFormat input) {
  if (!codec->sample_fmts) return input;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == input) return input;
  }
  return codec->sample_fmts[0];
}

// How the sound of one lane is added to the mix: sample by sample in the
// encoder's format, integers held at their range, floating point at +-1.
template <typename T, typename Wide>
void AddClamped(T* dst, const T* src, int count, Wide lo, Wide hi) {
  for (int i = 0; i < count; ++i) {
    const Wide v = static_cast<Wide>(dst[i]) + static_cast<Wide>(src[i]);
    dst[i] = static_cast<T>(v < lo ? lo : v > hi ? hi : v);
  }
}

// Adds `count` samples of `src` into `dst` from sample `offset` on.
void AddSamples(uint8_t** dst, uint8_t* const* src, int offset, int count, AVSampleFormat format,
                int channels) {
  const bool planar = av_sample_fmt_is_planar(format);
  const int planes = planar ? channels : 1;
  const int perSample = planar ? 1 : channels;
  const int bytes = av_get_bytes_per_sample(format);
  const int n = count * perSample;
  for (int p = 0; p < planes; ++p) {
    uint8_t* d = dst[p] + static_cast<size_t>(offset) * perSample * bytes;
    const uint8_t* s = src[p];
    switch (av_get_packed_sample_fmt(format)) {
      case AV_SAMPLE_FMT_U8:
        for (int i = 0; i < n; ++i) {
          const int v = int{d[i]} + int{s[i]} - 128;
          d[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        break;
      case AV_SAMPLE_FMT_S16:
        AddClamped(reinterpret_cast<int16_t*>(d), reinterpret_cast<const int16_t*>(s), n, int32_t{INT16_MIN},
                   int32_t{INT16_MAX});
        break;
      case AV_SAMPLE_FMT_S32:
        AddClamped(reinterpret_cast<int32_t*>(d), reinterpret_cast<const int32_t*>(s), n, int64_t{INT32_MIN},
                   int64_t{INT32_MAX});
        break;
      case AV_SAMPLE_FMT_FLT:
        AddClamped(reinterpret_cast<float*>(d), reinterpret_cast<const float*>(s), n, -1.0f, 1.0f);
        break;
      case AV_SAMPLE_FMT_DBL:
        AddClamped(reinterpret_cast<double*>(d), reinterpret_cast<const double*>(s), n, -1.0, 1.0);
        break;
      default:  // 64-bit integers: no encoder of ours takes them
        break;
    }
  }
}

}  // namespace

AudioPath::~AudioPath() {
  for (Lane& lane : lanes_) {
    avcodec_free_context(&lane.decoder);
    swr_free(&lane.resampler);
    if (lane.fifo) av_audio_fifo_free(lane.fifo);
  }
  avcodec_free_context(&encoder_);
  if (fifo_) av_audio_fifo_free(fifo_);
  av_frame_free(&decoded_);
  av_frame_free(&chunk_);
  av_packet_free(&packet_);
}

int AudioPath::Fail(int err, const std::string& what) {
  error_ = what + ": " + AvErrorText(err);
  return err;
}

std::string AudioPath::Open(const AVStream* input, const OutputSpec& spec, MediaOutput& output) {
  return Open(std::vector<const AVStream*>{input}, spec, output);
}

std::string AudioPath::OpenLane(Lane& lane, const AVStream* input) {
  lane.input = input;
  const AVCodec* decoderCodec = avcodec_find_decoder(input->codecpar->codec_id);
  if (!decoderCodec) return "no decoder for the input's sound";
  lane.decoder = avcodec_alloc_context3(decoderCodec);
  if (!lane.decoder) return "out of memory";
  int err = avcodec_parameters_to_context(lane.decoder, input->codecpar);
  if (err >= 0) {
    lane.decoder->pkt_timebase = input->time_base;
    err = avcodec_open2(lane.decoder, decoderCodec, nullptr);
  }
  if (err < 0) return "cannot open the sound decoder: " + AvErrorText(err);
  if (lane.decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    int channels = lane.decoder->ch_layout.nb_channels;
    av_channel_layout_uninit(&lane.decoder->ch_layout);
    av_channel_layout_default(&lane.decoder->ch_layout, channels);
  }
  return {};
}

std::string AudioPath::Open(const std::vector<const AVStream*>& inputs, const OutputSpec& spec,
                            MediaOutput& output) {
  if (inputs.empty()) return "no sound to encode";
  output_ = &output;
  decoded_ = av_frame_alloc();
  chunk_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!decoded_ || !chunk_ || !packet_) return "out of memory";
  lanes_.resize(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::string reason = OpenLane(lanes_[i], inputs[i]);
    if (!reason.empty()) return reason;
  }
  std::string reason = OpenEncoder(spec, output);
  if (!reason.empty()) return reason;

  for (Lane& lane : lanes_) {
    int err = swr_alloc_set_opts2(&lane.resampler, &encoder_->ch_layout, encoder_->sample_fmt,
                                  encoder_->sample_rate, &lane.decoder->ch_layout, lane.decoder->sample_fmt,
                                  lane.decoder->sample_rate, 0, nullptr);
    // Following the time stamps (see HandleDecoded): small differences are
    // taken up by resampling at most kMaxStretch off the nominal ratio, and
    // so are large ones (kHardStepSec: never a step).
    if (err >= 0)
      err = av_opt_set_double(lane.resampler, "async", kMaxStretch * lane.decoder->sample_rate, 0);
    if (err >= 0) err = av_opt_set_double(lane.resampler, "min_hard_comp", kHardStepSec, 0);
    if (err >= 0) err = av_opt_set_int(lane.resampler, "flags", SWR_FLAG_RESAMPLE, 0);
    if (err >= 0) err = swr_init(lane.resampler);
    if (err < 0) return "cannot set up the resampler: " + AvErrorText(err);
    lane.fifo = av_audio_fifo_alloc(encoder_->sample_fmt, encoder_->ch_layout.nb_channels, frameSize_ * 4);
    if (!lane.fifo) return "out of memory";
  }
  fifo_ = av_audio_fifo_alloc(encoder_->sample_fmt, encoder_->ch_layout.nb_channels, frameSize_ * 4);
  if (!fifo_) return "out of memory";

  stream_ = avformat_new_stream(output.Context(), nullptr);
  if (!stream_) return "out of memory";
  int err = avcodec_parameters_from_context(stream_->codecpar, encoder_);
  if (err < 0) return "cannot describe the audio stream: " + AvErrorText(err);
  stream_->time_base = encoder_->time_base;
  return {};
}

std::string AudioPath::OpenEncoder(const OutputSpec& spec, MediaOutput& output) {
  const AVCodecContext* first = lanes_.front().decoder;
  std::string reason;
  const AVCodec* codec =
      FindEncoder(spec.audioCodec, output.Context()->oformat->audio_codec, AVMEDIA_TYPE_AUDIO, reason);
  if (!codec) return reason;
  encoder_ = avcodec_alloc_context3(codec);
  if (!encoder_) return "out of memory";
  encoder_->sample_fmt = PickSampleFormat(codec, first->sample_fmt);
  encoder_->sample_rate = NearestRate(codec, spec.sampleRate > 0 ? spec.sampleRate : first->sample_rate);
  av_channel_layout_default(&encoder_->ch_layout,
                            spec.channels > 0 ? spec.channels : first->ch_layout.nb_channels);
  encoder_->time_base = AVRational{1, encoder_->sample_rate};
  for (auto [name, value, shown] :
       {std::tuple{"b", &spec.audioBitrate, "-b:a"}, std::tuple{"strict", &spec.strict, "-strict"}}) {
    reason = SetCodecOption(encoder_, name, *value, shown);
    if (!reason.empty()) return reason;
  }
  if (output.NeedsGlobalHeader()) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int err = avcodec_open2(encoder_, codec, nullptr);
  if (err < 0) return std::string("cannot open audio encoder \"") + codec->name + "\": " + AvErrorText(err);
  frameSize_ = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || encoder_->frame_size <= 0
                   ? 1024
                   : encoder_->frame_size;

  // Encoders put a start-up delay (priming samples) before the sound and
  // stamp their first packets that much before zero. MP4 keeps this in an
  // edit list and ASF in its packets' time stamps (its muxer moves both
  // streams later by the delay, which keeps them in step). AVI keeps no time
  // stamps for its sound: its muxer moves the picture later by the delay
  // rounded up to whole frames, while the sound, timed by counting samples,
  // plays late by exactly the delay, so the sound led the picture by up to a
  // frame (MP3: 25 ms against 33 ms). There the first `initial_padding`
  // samples of the sound are cut and the rest is stamped with its true time:
  // the encoder's first packet is stamped zero, nothing is moved, and the
  // decoded sound, priming included, lines up with the picture.
  if (output.TimesSoundBySampleCount() && encoder_->initial_padding > 0)
    hiddenDelay_ = encoder_->initial_padding;
  return {};
}

int AudioPath::Feed(size_t lane, const AVPacket* pkt, int64_t originUs) {
  if (lane >= lanes_.size()) return 0;
  Lane& l = lanes_[lane];
  int err = avcodec_send_packet(l.decoder, pkt);
  if (err < 0 && err != AVERROR(EAGAIN)) return 0;  // damaged sound is skipped
  while (true) {
    err = avcodec_receive_frame(l.decoder, decoded_);
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return 0;
    if (err < 0) return Fail(err, "cannot decode the input's sound");
    err = HandleDecoded(l, decoded_, originUs);
    av_frame_unref(decoded_);
    if (err < 0) return err;
  }
}

int AudioPath::HandleDecoded(Lane& lane, AVFrame* frame, int64_t originUs) {
  const int64_t pts =
      frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
  if (!lane.started) {
    // The lane's first sound fixes where it begins against the video.
    lane.started = true;
    lane.originUs = originUs;
    int64_t lead = 0;
    if (pts != AV_NOPTS_VALUE) {
      const int64_t startUs = av_rescale_q(pts, lane.input->time_base, AV_TIME_BASE_Q) - originUs;
      // Sound that begins after the picture is preceded by silence (the mix
      // fills it) rather than by a later first time stamp: AVI keeps no
      // time stamps for its sound and would play it from the start, early
      // against the picture. Only a start so late that it cannot be filled
      // starts the sound's time stamps there.
      if (startUs > 0) {
        lead = av_rescale(startUs, encoder_->sample_rate, 1000000);
        if (startUs > kMaxFillUs && !started_) nextPts_ = mixed_ = lead;
      }
    }
    lane.pos = lead;
    if (!started_) {
      started_ = true;
      SkipHiddenDelay();
    }
  }
  // From then on the samples are placed by their time stamps: the resampler
  // stretches or squeezes the sound slightly (at most kMaxStretch) to follow
  // them, so that sound from a device whose clock runs fast or slow stays
  // with the picture, without a jump.
  if (pts != AV_NOPTS_VALUE) {
    const int64_t us = av_rescale_q(pts, lane.input->time_base, AV_TIME_BASE_Q) - lane.originUs;
    swr_next_pts(lane.resampler,
                 av_rescale(us, int64_t{lane.decoder->sample_rate} * encoder_->sample_rate, 1000000));
  }
  int err = Resample(lane, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (err < 0) return err;
  err = Mix(false);
  if (err < 0) return err;
  return EncodeFromFifo(false);
}

int AudioPath::Mix(bool final) {
  // The lanes are mixed up to where all of them have sound; one that lags
  // further than kMaxFillUs behind the furthest (a source that stalls or
  // never began) holds the others back no longer and counts as silent there.
  const int64_t maxLag = av_rescale(kMaxFillUs, encoder_->sample_rate, 1000000);
  bool any = false;
  int64_t lead = 0;
  for (const Lane& lane : lanes_) {
    if (!lane.started) continue;
    const int64_t end = lane.pos + av_audio_fifo_size(lane.fifo);
    lead = any ? std::max(lead, end) : end;
    any = true;
  }
  if (!any) return 0;
  int64_t upto = lead;
  if (!final) {
    for (const Lane& lane : lanes_) {
      const int64_t end = lane.started ? lane.pos + av_audio_fifo_size(lane.fifo) : lead - maxLag;
      upto = std::min(upto, std::max(end, lead - maxLag));
    }
  }
  if (upto <= mixed_) return 0;
  const int count = static_cast<int>(std::min<int64_t>(upto - mixed_, INT_MAX / 16));
  const int channels = encoder_->ch_layout.nb_channels;
  uint8_t** mix = nullptr;
  uint8_t** part = nullptr;
  int err = av_samples_alloc_array_and_samples(&mix, nullptr, channels, count, encoder_->sample_fmt, 0);
  if (err >= 0)
    err = av_samples_alloc_array_and_samples(&part, nullptr, channels, count, encoder_->sample_fmt, 0);
  if (err >= 0) {
    av_samples_set_silence(mix, 0, count, channels, encoder_->sample_fmt);
    for (Lane& lane : lanes_) {
      if (!lane.started) continue;
      // Sound placed where the mix has gone on already came too late.
      if (lane.pos < mixed_) {
        const int late =
            static_cast<int>(std::min<int64_t>(mixed_ - lane.pos, av_audio_fifo_size(lane.fifo)));
        av_audio_fifo_drain(lane.fifo, late);
        lane.pos += late;
        if (lane.pos < mixed_) continue;
      }
      const int64_t offset = lane.pos - mixed_;
      if (offset >= count) continue;
      const int take = static_cast<int>(std::min<int64_t>(av_audio_fifo_size(lane.fifo), count - offset));
      if (take <= 0) continue;
      err = av_audio_fifo_read(lane.fifo, reinterpret_cast<void**>(part), take);
      if (err < 0) break;
      AddSamples(mix, part, static_cast<int>(offset), take, encoder_->sample_fmt, channels);
      lane.pos += take;
    }
  }
  if (err >= 0) err = av_audio_fifo_write(fifo_, reinterpret_cast<void**>(mix), count);
  if (mix) av_freep(&mix[0]);
  av_freep(&mix);
  if (part) av_freep(&part[0]);
  av_freep(&part);
  if (err < 0) return Fail(err, "cannot mix the sound");
  mixed_ += count;
  return 0;
}

int AudioPath::Resample(Lane& lane, const uint8_t** input, int count) {
  // Room for the input and what the resampler holds (silence it was told to
  // insert included); what does not fit is taken in further rounds.
  int room = swr_get_out_samples(lane.resampler, count);
  if (room < 0) return Fail(room, "cannot resample the sound");
  room += 256;
  uint8_t** planes = nullptr;
  int err = av_samples_alloc_array_and_samples(&planes, nullptr, encoder_->ch_layout.nb_channels, room,
                                               encoder_->sample_fmt, 0);
  if (err < 0) return Fail(err, "cannot buffer the sound");
  int got = swr_convert(lane.resampler, planes, room, input, count);
  while (got > 0) {
    err = av_audio_fifo_write(lane.fifo, reinterpret_cast<void**>(planes), got);
    if (err < 0) break;
    got = got == room ? swr_convert(lane.resampler, planes, room, nullptr, 0) : 0;
  }
  av_freep(&planes[0]);
  av_freep(&planes);
  if (got < 0) return Fail(got, "cannot resample the sound");
  if (err < 0) return Fail(err, "cannot buffer the sound");
  return 0;
}

void AudioPath::SkipHiddenDelay() {
  nextPts_ += hiddenDelay_;
  toDiscard_ = hiddenDelay_;
}

int AudioPath::EncodeFromFifo(bool final) {
  if (toDiscard_ > 0) {
    const int queued = av_audio_fifo_size(fifo_);
    const int cut = toDiscard_ < queued ? static_cast<int>(toDiscard_) : queued;
    av_audio_fifo_drain(fifo_, cut);
    toDiscard_ -= cut;
  }
  while (av_audio_fifo_size(fifo_) >= frameSize_ || (final && av_audio_fifo_size(fifo_) > 0)) {
    const int available = av_audio_fifo_size(fifo_);
    const int take = available < frameSize_ ? available : frameSize_;
    // Encoders that need whole frames get the last one padded with silence.
    const bool pad =
        take < frameSize_ &&
        !(encoder_->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
    av_frame_unref(chunk_);
    chunk_->nb_samples = pad ? frameSize_ : take;
    chunk_->format = encoder_->sample_fmt;
    chunk_->sample_rate = encoder_->sample_rate;
    int err = av_channel_layout_copy(&chunk_->ch_layout, &encoder_->ch_layout);
    if (err >= 0) err = av_frame_get_buffer(chunk_, 0);
    if (err < 0) return Fail(err, "cannot buffer the sound");
    if (pad) {
      av_samples_set_silence(chunk_->extended_data, 0, frameSize_, encoder_->ch_layout.nb_channels,
                             encoder_->sample_fmt);
    }
    av_audio_fifo_read(fifo_, reinterpret_cast<void**>(chunk_->extended_data), take);
    chunk_->pts = nextPts_;
    nextPts_ += chunk_->nb_samples;
    err = Encode(chunk_);
    if (err < 0) return err;
  }
  return 0;
}

int AudioPath::Encode(AVFrame* frame) {
  int err = avcodec_send_frame(encoder_, frame);
  if (err < 0 && err != AVERROR_EOF) return Fail(err, "cannot encode the sound");
  while (true) {
    err = avcodec_receive_packet(encoder_, packet_);
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return 0;
    if (err < 0) return Fail(err, "cannot encode the sound");
    err = output_->Write(packet_, stream_, encoder_->time_base);
    if (err < 0) return Fail(err, "cannot write to the output file");
  }
}

int AudioPath::Drain(Lane& lane) {
  int err = avcodec_send_packet(lane.decoder, nullptr);
  while (err >= 0) {
    err = avcodec_receive_frame(lane.decoder, decoded_);
    if (err < 0) break;
    err = HandleDecoded(lane, decoded_, lane.originUs);
    av_frame_unref(decoded_);
    if (err < 0) return err;
  }
  // What the resampler still holds.
  return Resample(lane, nullptr, 0);
}

int AudioPath::Flush(int64_t endUs) {
  if (lanes_.empty() || !encoder_) return 0;
  for (Lane& lane : lanes_) {
    int err = Drain(lane);
    if (err < 0) return err;
  }
  int err = Mix(true);
  if (err < 0) return err;
  if (endUs > 0) {
    err = FitToEnd(endUs);
    if (err < 0) return err;
  }
  err = EncodeFromFifo(true);
  if (err < 0) return err;
  return Encode(nullptr);
}

int AudioPath::FitToEnd(int64_t endUs) {
  if (!started_) {  // no sound came at all: silence from the start
    started_ = true;
    SkipHiddenDelay();
  }
  const int64_t target = av_rescale(endUs, encoder_->sample_rate, 1000000);
  const int64_t have = nextPts_ + av_audio_fifo_size(fifo_) - toDiscard_;
  if (have >= target) return CutEnd(have - target);
  const int64_t missing = target - have;
  if (missing > av_rescale(kMaxFillUs, encoder_->sample_rate, 1000000)) return 0;
  return WriteSilence(missing);
}

int AudioPath::CutEnd(int64_t excess) {
  // The cut comes off the end of what is queued, so the sound before it
  // keeps its time; what still waits to be skipped at the start goes first.
  int queued = av_audio_fifo_size(fifo_);
  const int skip = toDiscard_ < queued ? static_cast<int>(toDiscard_) : queued;
  av_audio_fifo_drain(fifo_, skip);
  toDiscard_ -= skip;
  queued -= skip;
  const int keep = excess < queued ? queued - static_cast<int>(excess) : 0;
  if (keep == queued) return 0;
  if (keep == 0) {
    av_audio_fifo_reset(fifo_);
    return 0;
  }
  uint8_t** planes = nullptr;
  int err = av_samples_alloc_array_and_samples(&planes, nullptr, encoder_->ch_layout.nb_channels, keep,
                                               encoder_->sample_fmt, 0);
  if (err < 0) return Fail(err, "cannot buffer the sound");
  err = av_audio_fifo_read(fifo_, reinterpret_cast<void**>(planes), keep);
  av_audio_fifo_reset(fifo_);
  if (err >= 0) err = av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), keep);
  av_freep(&planes[0]);
  av_freep(&planes);
  return err < 0 ? Fail(err, "cannot buffer the sound") : 0;
}

int AudioPath::WriteSilence(int64_t samples) {
  if (samples <= 0) return 0;
  uint8_t** planes = nullptr;
  int err = av_samples_alloc_array_and_samples(&planes, nullptr, encoder_->ch_layout.nb_channels,
                                               static_cast<int>(samples), encoder_->sample_fmt, 0);
  if (err < 0) return Fail(err, "cannot buffer the sound");
  av_samples_set_silence(planes, 0, static_cast<int>(samples), encoder_->ch_layout.nb_channels,
                         encoder_->sample_fmt);
  err = av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), static_cast<int>(samples));
  av_freep(&planes[0]);
  av_freep(&planes);
  return err < 0 ? Fail(err, "cannot buffer the sound") : 0;
}

int64_t AudioPath::DurationUs() const {
  if (!encoder_ || encoder_->sample_rate <= 0) return 0;
  return av_rescale(nextPts_, 1000000, encoder_->sample_rate);
}

}  // namespace quorvane::transcoder
