#include "platform/win32/wasapi_loopback.h"

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/mix_converter.h"
#include "platform/win32/com_ref.h"

extern "C" {
#include <libavutil/time.h>
}

namespace quorvane::platform {

namespace {

// The engine's buffer for us (100 ns units): room for far longer than the
// reader's 10 ms between polls.
constexpr REFERENCE_TIME kBufferDuration = 2'000'000;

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

// The performance counter in 100 ns units, the unit of the stamps the
// capture client gives its packets.
uint64_t CounterNow() {
  LARGE_INTEGER count{}, freq{};
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&freq);
  const auto c = static_cast<uint64_t>(count.QuadPart);
  const auto f = static_cast<uint64_t>(freq.QuadPart);
  if (f == 0) return 0;
  return c / f * 10'000'000ull + c % f * 10'000'000ull / f;
}

// The default output's id; empty when there is none.
std::wstring DefaultOutputId(IMMDeviceEnumerator* devices) {
  ComRef<IMMDevice> device;
  if (FAILED(devices->GetDefaultAudioEndpoint(eRender, eConsole, device.Out()))) return {};
  CoTaskPtr<wchar_t> id;
  if (FAILED(device->GetId(id.Out())) || id.get() == nullptr) return {};
  return id.get();
}

class WasapiLoopback : public LoopbackPackets {
 public:
  ~WasapiLoopback() override {
    if (started_) client_->Stop();
  }

  unsigned Open(std::string* why) {
    if (!com_.ok()) {
      *why = HresultText("COM cannot be used", com_.result());
      return kWaveErrUnspecified;
    }
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                  __uuidof(IMMDeviceEnumerator), devices_.OutVoid());
    if (FAILED(hr)) {
      *why = HresultText("the system's sound devices cannot be listed", hr);
      return kWaveErrBadDeviceId;
    }
    hr = devices_->GetDefaultAudioEndpoint(eRender, eConsole, device_.Out());
    if (FAILED(hr)) {
      *why = hr == E_NOTFOUND ? "there is no sound output device"
                              : HresultText("the sound output cannot be found", hr);
      return kWaveErrBadDeviceId;
    }
    CoTaskPtr<wchar_t> id;
    if (SUCCEEDED(device_->GetId(id.Out())) && id.get() != nullptr) id_ = id.get();
    hr = device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client_.OutVoid());
    if (FAILED(hr)) {
      *why = HresultText("the sound output cannot be opened", hr);
      return kWaveErrBadDeviceId;
    }
    CoTaskPtr<WAVEFORMATEX> mix;
    hr = client_->GetMixFormat(mix.Out());
    if (FAILED(hr)) {
      *why = HresultText("the sound output does not tell its format", hr);
      return kWaveErrBadDeviceId;
    }
    if (!ToMixFormat(mix.get(), &mix_)) {
      *why = "the sound output's mix format is not one that can be recorded";
      return kWaveErrBadFormat;
    }
    // Shared mode in the engine's own mix format, which a loopback takes.
    hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, kBufferDuration, 0,
                             mix.get(), nullptr);
    if (SUCCEEDED(hr)) hr = client_->GetService(__uuidof(IAudioCaptureClient), capture_.OutVoid());
    if (FAILED(hr)) {
      // Wine 8 takes the loopback flag but has no capture client for a render device.
      *why = hr == AUDCLNT_E_WRONG_ENDPOINT_TYPE || hr == E_INVALIDARG || hr == AUDCLNT_E_UNSUPPORTED_FORMAT
                 ? "the sound output does not offer recording what it plays"
                 : HresultText("the sound output does not offer recording what it plays", hr);
      return kWaveErrBadDeviceId;
    }
    hr = client_->Start();
    if (FAILED(hr)) {
      *why = HresultText("recording what the sound output plays cannot start", hr);
      return kWaveErrBadDeviceId;
    }
    started_ = true;
    return kWaveNoError;
  }

  const MixFormat& mix() const override { return mix_; }

  Take Next(Packet* packet) override {
    UINT32 size = 0;
    if (FAILED(capture_->GetNextPacketSize(&size))) return Take::kGone;
    if (size == 0) return Take::kNone;
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    UINT64 position = 0;
    UINT64 stamp = 0;
    const HRESULT hr = capture_->GetBuffer(&data, &frames, &flags, &position, &stamp);
    if (FAILED(hr)) return Take::kGone;
    if (hr == AUDCLNT_S_BUFFER_EMPTY) return Take::kNone;
    held_ = frames;
    const int64_t now = av_gettime_relative();
    // The packet's stamp is the counter's time of its first frame; its age
    // carries it over to the monotonic clock of the rest of the program.
    // Without a stamp, the packet ends now.
    packet->first = now - static_cast<int64_t>(uint64_t{frames} * 1'000'000ull / mix_.rate);
    if ((flags & AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR) == 0 && stamp != 0) {
      const uint64_t counter = CounterNow();
      if (counter >= stamp) packet->first = now - static_cast<int64_t>((counter - stamp) / 10);
    }
    packet->data = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0 ? nullptr : data;
    packet->frames = frames;
    return Take::kPacket;
  }

  void Done() override {
    capture_->ReleaseBuffer(held_);
    held_ = 0;
  }

  bool StillDefault() override {
    const std::wstring id = DefaultOutputId(devices_.get());
    return id.empty() || id == id_;
  }

 private:
  ComApartment com_;  // first made, last gone
  ComRef<IMMDeviceEnumerator> devices_;
  ComRef<IMMDevice> device_;
  ComRef<IAudioClient> client_;
  ComRef<IAudioCaptureClient> capture_;
  std::wstring id_;
  MixFormat mix_;
  UINT32 held_ = 0;
  bool started_ = false;
};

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

std::unique_ptr<LoopbackPackets> OpenWasapiLoopback(unsigned* code, std::string* why) {
  auto source = std::make_unique<WasapiLoopback>();
  *code = source->Open(why);
  if (*code != kWaveNoError) return nullptr;
  return source;
}

std::string LoopbackUnavailableReason(const WaveFormat* format) {
  const WaveFormat recording = format != nullptr ? *format : AnyRecordingFormat();
  std::string why;
  // On a thread of its own, so that the caller's COM apartment (the
  // window's, single-threaded) plays no part.
  try {
    std::thread probe([&] {
      unsigned code = kWaveNoError;
      const std::unique_ptr<LoopbackPackets> source = OpenWasapiLoopback(&code, &why);
      if (!source) {
        if (why.empty()) why = "the sound output does not offer recording what it plays";
        return;
      }
      MixConverter converter;
      if (!converter.Open(source->mix(), recording))
        why = "the sound output's mix cannot be converted to the recording's format";
    });
    probe.join();
  } catch (const std::system_error&) {
    return "no thread could be started to ask the sound system";
  }
  return why;
}

}  // namespace quorvane::platform
