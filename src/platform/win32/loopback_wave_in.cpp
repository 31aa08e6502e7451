#include "platform/win32/loopback_wave_in.h"

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/mix_converter.h"
#include "platform/win32/com_ref.h"

extern "C" {
#include <libavutil/time.h>
}

namespace quorvane::platform {

namespace {

// How often the reader looks for packets: the engine hands the loopback
// its mix every 10 ms.
constexpr auto kPoll = std::chrono::milliseconds(10);
// The engine's buffer for us (100 ns units): room for far longer than a poll.
constexpr REFERENCE_TIME kBufferDuration = 2'000'000;
// A lost output is looked for, and the default output checked, this often.
constexpr int64_t kRetryUsec = 1'000'000;

std::string HresultText(const char* what, HRESULT hr) {
  char text[160];
  std::snprintf(text, sizeof text, "%s (error 0x%08lx)", what, static_cast<unsigned long>(hr));
  return text;
}

// The KSDATAFORMAT_SUBTYPE_* GUIDs of PCM (1) and IEEE float (3) differ
// only in their first field.
bool IsSubtype(const GUID& g, unsigned long first) {
  static const unsigned char kTail[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
  return g.Data1 == first && g.Data2 == 0x0000 && g.Data3 == 0x0010 && std::memcmp(g.Data4, kTail, 8) == 0;
}

// The mix format the engine hands the loopback, as the converter takes it.
bool ToMixFormat(const WAVEFORMATEX* w, MixFormat* mix) {
  if (w == nullptr || w->nChannels == 0 || w->nSamplesPerSec == 0) return false;
  bool is_float = w->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  bool is_pcm = w->wFormatTag == WAVE_FORMAT_PCM;
  mix->channel_mask = 0;
  if (w->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
      w->cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
    const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(w);
    is_float = IsSubtype(x->SubFormat, 3);
    is_pcm = IsSubtype(x->SubFormat, 1);
    mix->channel_mask = x->dwChannelMask;
  }
  if (is_float && w->wBitsPerSample == 32)
    mix->sample = MixFormat::kFloat32;
  else if (is_pcm && w->wBitsPerSample == 16)
    mix->sample = MixFormat::kInt16;
  else if (is_pcm && w->wBitsPerSample == 32)  // 24 valid bits in 32 as well
    mix->sample = MixFormat::kInt32;
  else
    return false;
  mix->channels = w->nChannels;
  mix->rate = w->nSamplesPerSec;
  return mix->BytesPerFrame() == w->nBlockAlign;
}

// The query performance counter in 100 ns units, the unit of the stamps
// the capture client gives its packets.
uint64_t QpcNow() {
  LARGE_INTEGER count{}, freq{};
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&freq);
  const auto c = static_cast<uint64_t>(count.QuadPart);
  const auto f = static_cast<uint64_t>(freq.QuadPart);
  if (f == 0) return 0;
  return c / f * 10'000'000ull + c % f * 10'000'000ull / f;
}

WaveFormat AnyRecordingFormat() {
  WaveFormat f;
  f.channels = 2;
  f.samples_per_sec = 44100;
  f.bits_per_sample = 16;
  f.block_align = 4;
  f.avg_bytes_per_sec = 44100 * 4;
  return f;
}

}  // namespace

// One opened loopback: the default output, its audio client and capture
// client, and the converter from its mix. Made and released on one thread.
struct LoopbackStream {
  ComRef<IMMDeviceEnumerator> devices;
  ComRef<IMMDevice> device;
  ComRef<IAudioClient> client;
  ComRef<IAudioCaptureClient> capture;
  std::wstring id;
  MixFormat mix;
  MixConverter converter;
  bool started = false;

  ~LoopbackStream() {
    if (started) client->Stop();
  }
};

namespace {

using StreamPtr = std::unique_ptr<LoopbackStream>;

// The default output's id; empty when there is none.
std::wstring DefaultOutputId(IMMDeviceEnumerator* devices) {
  ComRef<IMMDevice> device;
  if (FAILED(devices->GetDefaultAudioEndpoint(eRender, eConsole, device.Out()))) return {};
  CoTaskPtr<wchar_t> id;
  if (FAILED(device->GetId(id.Out())) || id.get() == nullptr) return {};
  return id.get();
}

}  // namespace

namespace {

// Opens the default output's loopback for `format` on the calling thread,
// which must be in COM. Null, with the reason in `why`, when it cannot.
unsigned OpenStream(const WaveFormat& format, StreamPtr* out, std::string* why) {
  auto s = std::make_unique<LoopbackStream>();
  HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator), s->devices.OutVoid());
  if (FAILED(hr)) {
    *why = HresultText("the system's sound devices cannot be listed", hr);
    return kWaveErrBadDeviceId;
  }
  hr = s->devices->GetDefaultAudioEndpoint(eRender, eConsole, s->device.Out());
  if (FAILED(hr)) {
    *why = hr == E_NOTFOUND ? "there is no sound output device"
                            : HresultText("the sound output cannot be found", hr);
    return kWaveErrBadDeviceId;
  }
  CoTaskPtr<wchar_t> id;
  if (SUCCEEDED(s->device->GetId(id.Out())) && id.get() != nullptr) s->id = id.get();
  hr = s->device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, s->client.OutVoid());
  if (FAILED(hr)) {
    *why = HresultText("the sound output cannot be opened", hr);
    return kWaveErrBadDeviceId;
  }
  CoTaskPtr<WAVEFORMATEX> mix;
  hr = s->client->GetMixFormat(mix.Out());
  if (FAILED(hr)) {
    *why = HresultText("the sound output does not tell its format", hr);
    return kWaveErrBadDeviceId;
  }
  if (!ToMixFormat(mix.get(), &s->mix)) {
    *why = "the sound output's mix format is not one that can be recorded";
    return kWaveErrBadFormat;
  }
  if (!s->converter.Open(s->mix, format)) {
    *why = "the sound output's mix cannot be converted to the recording's format";
    return kWaveErrBadFormat;
  }
  // Shared mode in the engine's own mix format, which a loopback must take.
  hr = s->client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, kBufferDuration, 0,
                             mix.get(), nullptr);
  if (SUCCEEDED(hr)) hr = s->client->GetService(__uuidof(IAudioCaptureClient), s->capture.OutVoid());
  if (FAILED(hr)) {
    *why = hr == AUDCLNT_E_WRONG_ENDPOINT_TYPE || hr == E_INVALIDARG || hr == AUDCLNT_E_UNSUPPORTED_FORMAT
               ? "the sound output does not offer recording what it plays"
               : HresultText("the sound output does not offer recording what it plays", hr);
    return kWaveErrBadDeviceId;
  }
  hr = s->client->Start();
  if (FAILED(hr)) {
    *why = HresultText("recording what the sound output plays cannot start", hr);
    return kWaveErrBadDeviceId;
  }
  s->started = true;
  *out = std::move(s);
  return kWaveNoError;
}

}  // namespace

std::string LoopbackUnavailableReason(const WaveFormat* format) {
  const WaveFormat any = AnyRecordingFormat();
  std::string why;
  // On a thread of its own, so that the caller's COM apartment (the
  // window's, single-threaded) plays no part.
  try {
    std::thread probe([&] {
      ComApartment com;
      if (!com.ok()) {
        why = HresultText("COM cannot be used", com.result());
        return;
      }
      StreamPtr stream;
      if (OpenStream(format != nullptr ? *format : any, &stream, &why) != kWaveNoError && why.empty())
        why = "the sound output does not offer recording what it plays";
    });
    probe.join();
  } catch (const std::system_error&) {
    return "no thread could be started to ask the sound system";
  }
  return why;
}

LoopbackWaveIn::LoopbackWaveIn(const WaveFormat& format, bool reconnect, Deliver deliver)
    : format_(format),
      block_(format.block_align),
      reconnect_(reconnect),
      deliver_(std::move(deliver)),
      timeline_(format.samples_per_sec) {}

unsigned LoopbackWaveIn::Open(const WaveFormat& format, bool reconnect, Deliver deliver,
                              std::unique_ptr<LoopbackWaveIn>* out) {
  std::unique_ptr<LoopbackWaveIn> d(new (std::nothrow) LoopbackWaveIn(format, reconnect, std::move(deliver)));
  if (!d) return kWaveErrNoMemory;
  try {
    d->reader_ = std::thread(&LoopbackWaveIn::ReaderMain, d.get());
  } catch (const std::system_error&) {
    return kWaveErrNoMemory;
  }
  std::unique_lock<std::mutex> lock(d->mutex_);
  d->opened_.wait(lock, [&] { return d->open_done_; });
  const unsigned result = d->open_result_;
  lock.unlock();
  if (result != kWaveNoError) return result;  // the reader has ended; the destructor joins it
  *out = std::move(d);
  return kWaveNoError;
}

LoopbackWaveIn::~LoopbackWaveIn() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  opened_.notify_all();
  if (reader_.joinable()) reader_.join();
}

bool LoopbackWaveIn::Connect(std::string* why) {
  StreamPtr stream;
  if (OpenStream(format_, &stream, why) != kWaveNoError) return false;
  stream_ = std::move(stream);
  return true;
}

void LoopbackWaveIn::ReaderMain() {
  ComApartment com;
  std::string why;
  unsigned result = com.ok() ? kWaveNoError : kWaveErrUnspecified;
  if (result == kWaveNoError) {
    StreamPtr stream;
    result = OpenStream(format_, &stream, &why);
    stream_ = std::move(stream);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  open_done_ = true;
  open_result_ = result;
  timeline_.Reset(av_gettime_relative());
  next_default_check_ = av_gettime_relative() + kRetryUsec;
  opened_.notify_all();
  if (result != kWaveNoError) return;

  while (!stop_) {
    opened_.wait_for(lock, kPoll, [&] { return stop_; });
    if (stop_) break;
    const int64_t now = av_gettime_relative();
    if (lost_) {
      lock.unlock();
      FollowLost(now);
      lock.lock();
    } else {
      lock.unlock();
      Drain();
      if (!lost_) FollowDefault(now);
      lock.lock();
      if (lost_ && !reconnect_) break;
    }
    // Nothing played (or the output is gone): silence keeps the time.
    if (const uint64_t silence = timeline_.Idle(av_gettime_relative()); silence > 0) {
      pace_.Delivered(av_gettime_relative(), true);
      Store(nullptr, silence * block_, lock);
    }
  }
  lock.unlock();
  stream_.reset();  // released on the thread that made it
}

// Takes every packet the engine holds. Reader thread, unlocked.
void LoopbackWaveIn::Drain() {
  for (;;) {
    UINT32 size = 0;
    HRESULT hr = stream_->capture->GetNextPacketSize(&size);
    if (FAILED(hr)) {
      Lose();
      return;
    }
    if (size == 0) return;
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    UINT64 position = 0;
    UINT64 qpc = 0;
    hr = stream_->capture->GetBuffer(&data, &frames, &flags, &position, &qpc);
    if (FAILED(hr)) {
      Lose();
      return;
    }
    if (hr == AUDCLNT_S_BUFFER_EMPTY) return;
    const int64_t now = av_gettime_relative();
    // The packet's stamp is the counter's time of its first frame; its age
    // carries it over to the monotonic clock of the rest of the program.
    const int64_t mix_usec = static_cast<int64_t>(uint64_t{frames} * 1'000'000ull / stream_->mix.rate);
    int64_t first = now - mix_usec;
    if ((flags & AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR) == 0 && qpc != 0) {
      const uint64_t counter = QpcNow();
      if (counter >= qpc) first = now - static_cast<int64_t>((counter - qpc) / 10);
    }
    converted_.clear();
    const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
    const bool ok = stream_->converter.Convert(silent ? nullptr : data, frames, &converted_);
    stream_->capture->ReleaseBuffer(frames);
    if (!ok) continue;
    std::unique_lock<std::mutex> lock(mutex_);
    if (stop_) return;
    const uint64_t out_frames = converted_.size() / block_;
    const LoopbackTimeline::Placement place = timeline_.Packet(first, out_frames, now);
    pace_.Delivered(now, true);
    if (place.silence > 0) Store(nullptr, place.silence * block_, lock);
    if (place.skip < out_frames)
      Store(converted_.data() + place.skip * block_, (out_frames - place.skip) * block_, lock);
  }
}

// The output went away. Reader thread, unlocked.
void LoopbackWaveIn::Lose() {
  stream_.reset();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lost_ = true;
    lost_reason_ = reconnect_ ? kWaveErrBadDeviceId : kWaveErrDeviceLost;
  }
  next_try_ = av_gettime_relative() + kRetryUsec;
  deliver_(reconnect_ ? kWimLost : kWimClose, nullptr);
}

// While the output is gone: a default output is looked for every second.
// Reader thread, unlocked.
void LoopbackWaveIn::FollowLost(int64_t now) {
  if (now < next_try_) return;
  std::string why;
  if (!Connect(&why)) {
    next_try_ = av_gettime_relative() + kRetryUsec;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lost_ = false;
    lost_reason_ = kWaveNoError;
  }
  deliver_(kWimOpen, nullptr);
}

// The default output changed: the recording moves to the new one; the
// time between is silence. Reader thread, unlocked.
void LoopbackWaveIn::FollowDefault(int64_t now) {
  if (now < next_default_check_ || !stream_) return;
  next_default_check_ = now + kRetryUsec;
  const std::wstring id = DefaultOutputId(stream_->devices.get());
  if (id.empty() || id == stream_->id) return;
  stream_.reset();
  std::string why;
  if (!Connect(&why)) Lose();
}

// Moves `size` bytes of the time line (silence when `data` is null) into
// the queued buffers while recording, handing every full one back; before
// the start and while no buffer is queued they only keep their place.
// Reader thread, `lock` held (released while buffers are handed back).
void LoopbackWaveIn::Store(const uint8_t* data, size_t size, std::unique_lock<std::mutex>& lock) {
  const uint8_t silence = format_.bits_per_sample == 8 ? 0x80 : 0x00;
  size_t offset = 0;
  while (offset < size) {
    if (!recording_ || head_ == nullptr) {
      written_ += size - offset;
      return;
    }
    std::vector<WaveHeader*> full;
    while (offset < size && head_ != nullptr) {
      WaveHeader* h = head_;
      const size_t n = std::min<size_t>(size - offset, h->buffer_length - h->bytes_recorded);
      if (data != nullptr)
        std::memcpy(h->data + h->bytes_recorded, data + offset, n);
      else
        std::memset(h->data + h->bytes_recorded, silence, n);
      h->bytes_recorded += static_cast<uint32_t>(n);
      offset += n;
      written_ += n;
      if (h->bytes_recorded + block_ > h->buffer_length) {
        Stamp(h);
        head_ = h->next_in_queue;
        if (head_ == nullptr) tail_ = nullptr;
        h->next_in_queue = nullptr;
        h->flags = (h->flags & ~kWaveHdrInQueue) | kWaveHdrDone;
        full.push_back(h);
      }
    }
    Hand(full, lock);
  }
}

// Hands buffers back with the state unlocked (the callback queues them
// again), holding `handing_` until done, taken before the state is let go.
void LoopbackWaveIn::Hand(const std::vector<WaveHeader*>& headers, std::unique_lock<std::mutex>& lock) {
  if (headers.empty()) return;
  std::lock_guard<std::mutex> handing(handing_);
  lock.unlock();
  for (WaveHeader* h : headers) deliver_(kWimData, h);
  lock.lock();
}

// Stamps a buffer whose last byte is the last one written. State locked.
void LoopbackWaveIn::Stamp(WaveHeader* h) const {
  const uint64_t first_frame = written_ / block_ - h->bytes_recorded / block_;
  h->first_sample_time = timeline_.TimeOf(first_frame);
}

unsigned LoopbackWaveIn::AddBuffer(WaveHeader* header) {
  std::lock_guard<std::mutex> lock(mutex_);
  if ((header->flags & kWaveHdrInQueue) != 0) return kWaveErrStillRecording;
  header->bytes_recorded = 0;
  header->first_sample_time = 0;
  header->next_in_queue = nullptr;
  header->flags = (header->flags & ~kWaveHdrDone) | kWaveHdrInQueue;
  if (tail_ != nullptr)
    tail_->next_in_queue = header;
  else
    head_ = header;
  tail_ = header;
  return kWaveNoError;
}

bool LoopbackWaveIn::HasQueued() {
  std::lock_guard<std::mutex> lock(mutex_);
  return head_ != nullptr;
}

unsigned LoopbackWaveIn::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lost_ && !reconnect_) return kWaveErrDeviceLost;
  if (stopped_) {
    // Again after a stop: a new time line from here.
    timeline_.Reset(av_gettime_relative());
    written_ = 0;
    stopped_ = false;
  }
  recording_ = true;
  return kWaveNoError;
}

// Takes headers off the queue: all of them, or only a partly filled head,
// stamped like a full one. State locked.
std::vector<WaveHeader*> LoopbackWaveIn::Unqueue(bool all) {
  std::vector<WaveHeader*> out;
  while (head_ != nullptr && (all || head_->bytes_recorded > 0)) {
    WaveHeader* h = head_;
    head_ = h->next_in_queue;
    h->next_in_queue = nullptr;
    h->flags = (h->flags & ~kWaveHdrInQueue) | kWaveHdrDone;
    if (h->bytes_recorded > 0) Stamp(h);
    out.push_back(h);
    if (!all) break;
  }
  if (head_ == nullptr) tail_ = nullptr;
  return out;
}

unsigned LoopbackWaveIn::Stop() {
  std::vector<WaveHeader*> out;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    recording_ = false;
    stopped_ = true;
    out = Unqueue(false);
    pace_.Reset();
  }
  // A hand-over under way ends before the stop returns.
  { std::lock_guard<std::mutex> handing(handing_); }
  for (WaveHeader* h : out) deliver_(kWimData, h);
  return kWaveNoError;
}

unsigned LoopbackWaveIn::Reset() {
  std::vector<WaveHeader*> out;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    recording_ = false;
    stopped_ = true;
    out = Unqueue(true);
    pace_.Reset();
  }
  { std::lock_guard<std::mutex> handing(handing_); }
  for (WaveHeader* h : out) deliver_(kWimData, h);
  return kWaveNoError;
}

unsigned LoopbackWaveIn::RecordedUntil(int64_t* until) {
  std::lock_guard<std::mutex> lock(mutex_);
  *until = timeline_.TimeOf(written_ / block_);
  return lost_ ? kWaveErrDeviceLost : kWaveNoError;
}

unsigned LoopbackWaveIn::NextDelivery(int64_t* due) {
  std::lock_guard<std::mutex> lock(mutex_);
  *due = pace_.NextDue();
  return kWaveNoError;
}

unsigned LoopbackWaveIn::LostReason() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lost_reason_;
}

}  // namespace quorvane::platform
