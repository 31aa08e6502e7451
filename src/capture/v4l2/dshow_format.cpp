/*
 * Opens a camera, a sound source or both by name and hands their data out as one queue of packets.
 * The name is parsed and matched against the device lists, each device is opened and gets a
 * stream, and only then are the shared clock set and the producers started. Camera and sound
 * callbacks stamp packets against that clock and push them into the bounded queue, which the read
 * call empties. A producer's failure is kept beside the queue and reported once the packets are
 * gone. Teardown raises the stopping flag first, because the sound callback acts on it.
 */
#include "capture/dshow_format.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "capture/packet_queue.h"
#include "platform/v4l2/v4l2_camera.h"
#include "platform/wave_in.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

namespace quorvane::capture {

// ---------------------------------------------------------------------------
// Names

std::optional<DshowInputName> ParseDshowInputName(const std::string& name) {
  static const std::string kVideo = "video=", kAudio = "audio=";
  DshowInputName parsed;
  auto starts = [&](const std::string& prefix) { return name.compare(0, prefix.size(), prefix) == 0; };
  std::string first_kind, rest;
  if (starts(kVideo)) {
    first_kind = "video";
    rest = name.substr(kVideo.size());
  } else if (starts(kAudio)) {
    first_kind = "audio";
    rest = name.substr(kAudio.size());
  } else {
    return std::nullopt;
  }
  // The last separator splits the name, so the first device's name may itself contain one:
  // "video=A:audio=B:audio=C" gives the video name "A:audio=B" and the audio name "C".
  const std::string separator = first_kind == "video" ? ":audio=" : ":video=";
  const size_t at = rest.rfind(separator);
  std::string first = rest, second;
  bool has_second = false;
  if (at != std::string::npos) {
    first = rest.substr(0, at);
    second = rest.substr(at + separator.size());
    has_second = true;
  }
  // A kind that is mentioned must have a name: "video=" and "video=Cam:audio=" are both rejected,
  // while "video=Cam" alone is accepted with no audio.
  if (first.empty() || (has_second && second.empty())) return std::nullopt;
  if (first_kind == "video") {
    parsed.video = first;
    if (has_second) parsed.audio = second;
  } else {
    parsed.audio = first;
    if (has_second) parsed.video = second;
  }
  return parsed;
}

// Names must match exactly, and among devices of the same name the first in the list wins. One
// missing device fails the whole input, even when the other was found. The message is written only
// if the caller passed a place for it.
std::optional<DshowTarget> ResolveDshowInput(const DshowInputName& name, const DshowDevices& devices,
                                             std::string* error) {
  DshowTarget target;
  if (name.video) {
    for (const platform::VideoDevice& d : devices.video) {
      if (d.card_name == *name.video) {
        target.video_path = d.path;
        break;
      }
    }
    if (target.video_path.empty()) {
      if (error) *error = "Could not find video device with name [" + *name.video + "]";
      return std::nullopt;
    }
  }
  if (name.audio) {
    // Sound sources are identified by their position in this list, so the index is usable only as
    // long as the device numbering matches the list it was found in.
    for (size_t i = 0; i < devices.audio.size(); ++i) {
      if (devices.audio[i].description == *name.audio) {
        target.audio_device = static_cast<int>(i);
        break;
      }
    }
    if (target.audio_device < 0) {
      if (error) *error = "Could not find audio device with name [" + *name.audio + "]";
      return std::nullopt;
    }
  }
  return target;
}

namespace {

// Guards g_lister, which SetDshowDeviceLister may replace from another thread.
std::mutex g_lister_mutex;
DshowDeviceLister g_lister;

DshowDevices ListDevices() {
  {
    // The replacement lister runs with the lock held, so it cannot be swapped during the call. It
    // must not call SetDshowDeviceLister itself, since this mutex is not recursive.
    std::lock_guard lock(g_lister_mutex);
    if (g_lister) return g_lister();
  }
  DshowDevices devices;
  devices.video = platform::ListVideoDevices();
  // When the sound sources cannot be listed the audio list stays empty; a video-only input still
  // opens, and an audio name is reported as not found.
  if (auto sources = platform::ListSoundSources()) devices.audio = std::move(*sources);
  return devices;
}

// ---------------------------------------------------------------------------
// The capture state behind the private data

constexpr size_t kMaxQueuedPackets = 256;
constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;
constexpr int kAudioBuffers = 4;
// 4410 samples of 2 channels at 2 bytes each make 17640 bytes. With kAudioBuffers of them, 400 ms
// of sound can be outstanding at the device.
constexpr uint32_t kAudioBufferBytes = kSampleRate / 10 * kChannels * 2;  // 100 ms

// Everything one opened input owns. The destructor is the teardown: it stops
// the producers (the sound device first, then the camera, by the order of
// the members) before the queue they fill goes.
struct Capture {
  Capture() = default;
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  AVFormatContext* s = nullptr;
  // Set before either producer starts and not changed afterwards, so the callbacks read it without
  // a lock.
  int64_t clock_start = 0;  // monotonic µs of the first packet's time 0

  // Packets of both streams, oldest first.
  PacketQueue queue;
  int error = 0;  // a producer's failure, returned once the queue is empty (under the queue's lock)
  std::atomic<bool> stopping{false};

  // Camera (a frame still held by a packet keeps its buffer past the camera).
  int video_index = -1;
  bool video_raw = false;                        // YUYV pictures, not MJPEG
  std::unique_ptr<platform::V4l2Camera> camera;  // its thread reads the members above

  // Sound.
  platform::WaveInHandle wave = nullptr;
  // The data pointers in these headers lead into audio_memory, which must not be resized while the
  // device holds them.
  platform::WaveHeader headers[kAudioBuffers];
  std::vector<uint8_t> audio_memory;
  int audio_index = -1;
  int64_t audio_base = 0;     // µs of the first sample on the common clock
  // Counted per channel pair, not per single value. Zero also marks that the first buffer has not
  // come yet.
  int64_t audio_samples = 0;  // samples delivered so far

  // Takes ownership of the packet in both outcomes. When the queue is full the new packet is
  // dropped and the older ones stay. Dropped sound has already been counted by WaveCallback, so
  // the sound after it keeps its right time.
  void Push(AVPacket* pkt) {
    std::lock_guard lock(queue.mutex());
    if (queue.SizeLocked() >= kMaxQueuedPackets) {
      av_packet_free(&pkt);  // nobody is reading: keep the memory bounded
      return;
    }
    queue.PushLocked(pkt);
  }

  // Keeps the first error only, so a follow-up failure does not hide the cause. The wake comes
  // after the lock is released, so that the reader does not wake up just to block on the mutex.
  void Fail(int err) {
    {
      std::lock_guard lock(queue.mutex());
      if (error == 0) error = err;
    }
    queue.Wake();
  }

  int64_t Now() const { return av_gettime_relative() - clock_start; }
};

// The class pointer must stay the first member: libavutil's logging and option code finds the
// AVClass at the start of such an object.
struct DshowPrivate {
  const AVClass* av_class;
  Capture* capture;
};

// Holds nothing but the terminating entry, so this input takes no private options.
const AVOption kDshowOptions[] = {{nullptr, nullptr, 0, AV_OPT_TYPE_INT, {.i64 = 0}, 0, 0, 0, nullptr}};

const AVClass kDshowClass = [] {
  AVClass c{};
  c.class_name = "dshow indev";
  c.item_name = av_default_item_name;
  c.option = kDshowOptions;
  c.version = LIBAVUTIL_VERSION_INT;
  return c;
}();

// Null before dshow_read_header has made a capture and after Release.
Capture* CaptureOf(AVFormatContext* s) { return static_cast<DshowPrivate*>(s->priv_data)->capture; }

// --- camera ------------------------------------------------------------------

// Declares the camera's stream: raw YUYV or MJPEG at the camera's size and
// rate, time-stamped in microseconds.
int CreateVideoStream(Capture& c) {
  const platform::CameraFormat& format = c.camera->format();
  AVStream* st = avformat_new_stream(c.s, nullptr);
  if (!st) return AVERROR(ENOMEM);
  c.video_index = st->index;
  // Must be settled before StartCamera, because PushFrame reads it for each frame.
  c.video_raw = !format.mjpeg;
  st->time_base = AVRational{1, 1000000};
  st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  st->codecpar->width = static_cast<int>(format.width);
  st->codecpar->height = static_cast<int>(format.height);
  if (!format.mjpeg) {
    st->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    st->codecpar->format = AV_PIX_FMT_YUYV422;
    st->codecpar->codec_tag = 0;
  } else {
    st->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    st->codecpar->format = AV_PIX_FMT_YUVJ422P;
  }
  // Nominal rate only. The packets carry the time they arrived, which is why the time base is
  // microseconds and not the frame period.
  st->avg_frame_rate = AVRational{format.rate_num, format.rate_den};
  st->r_frame_rate = st->avg_frame_rate;
  return 0;
}

// Opens the device and declares its stream, but no frames flow until StartCamera. If the stream
// cannot be made, the open camera stays in the capture and goes with it in Release.
int OpenCamera(Capture& c, const std::string& path) {
  int err = 0;
  std::string reason;
  c.camera = platform::V4l2Camera::Open(path, &err, &reason);
  if (!c.camera) {
    if (!reason.empty()) av_log(c.s, AV_LOG_ERROR, "%s\n", reason.c_str());
    return err;
  }
  return CreateVideoStream(c);
}

// Called by libavutil when the last reference to the packet's buffer goes. The data pointer is
// ignored because the CameraFrame owns that memory.
void FreeCameraFrame(void* opaque, uint8_t*) { delete static_cast<platform::CameraFrame*>(opaque); }

// The packet references the driver's buffer in place, which goes back to the
// driver when the packet is freed. Padding after the payload is zeroed in
// the buffer's spare room; a raw picture needs none (its decoder reads one
// picture, never past it). False when the frame is to be copied instead.
bool ReferenceFrame(AVPacket* pkt, platform::CameraFrame& frame, bool raw) {
  // Room left behind the payload. An MJPEG frame that nearly fills its buffer has no space for the
  // padding decoders may read into, so it takes the copying path.
  const size_t spare = frame.capacity() - frame.size();
  if (!frame.may_keep() || (!raw && spare < AV_INPUT_BUFFER_PADDING_SIZE)) return false;
  if (spare >= AV_INPUT_BUFFER_PADDING_SIZE) {
    std::memset(frame.data() + frame.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
  }
  // The frame moves to the heap because it has to outlive the callback. If the allocation fails
  // nothing has been moved yet, and the caller can still copy from it.
  std::unique_ptr<platform::CameraFrame> held(new (std::nothrow) platform::CameraFrame(std::move(frame)));
  if (!held) return false;
  // Marked read-only so that code wanting to modify the packet makes its own copy and does not
  // write into the driver's buffer.
  AVBufferRef* buf =
      av_buffer_create(held->data(), held->size(), FreeCameraFrame, held.get(), AV_BUFFER_FLAG_READONLY);
  if (!buf) {
    frame = std::move(*held);  // back to the caller, who copies it
    return false;
  }
  // Ownership passes to the buffer only here. Until this point the unique_ptr still frees the
  // frame on an early return, and afterwards FreeCameraFrame does.
  pkt->buf = buf;
  pkt->data = buf->data;
  pkt->size = static_cast<int>(held.release()->size());
  return true;
}

// One camera frame as a packet, stamped on the common clock: the driver's
// buffer itself when it may be kept, else a copy.
void PushFrame(Capture& c, platform::CameraFrame& frame) {
  // Taken before any allocation or copy, so that their duration does not shift the picture's time.
  const int64_t pts = c.Now();
  AVPacket* pkt = av_packet_alloc();
  if (!pkt) return;
  bool made = ReferenceFrame(pkt, frame, c.video_raw);
  if (!made && av_new_packet(pkt, static_cast<int>(frame.size())) == 0) {
    std::memcpy(pkt->data, frame.data(), frame.size());
    made = true;
  }
  if (!made) {
    av_packet_free(&pkt);
    return;
  }
  pkt->stream_index = c.video_index;
  pkt->pts = pkt->dts = pts;
  // Raw and MJPEG pictures each decode on their own, so every one can be a starting point.
  pkt->flags |= AV_PKT_FLAG_KEY;
  c.Push(pkt);
}

// Both callbacks hold a reference to the capture, so it must outlive the camera. The clock must
// already be set, as PushFrame uses it.
int StartCamera(Capture& c) {
  std::string reason;
  const int err = c.camera->Start([&c](platform::CameraFrame& frame) { PushFrame(c, frame); },
                                  [&c](int code) { c.Fail(code); }, &reason);
  if (err < 0) av_log(c.s, AV_LOG_ERROR, "%s\n", reason.c_str());
  return err;
}

// --- sound -------------------------------------------------------------------

void WaveCallback(platform::WaveInHandle device, unsigned message, void* instance,
                  platform::WaveHeader* header) {
  auto* c = static_cast<Capture*>(instance);
  // The close that CloseSound causes during teardown arrives with stopping set and is not taken
  // for a failure.
  if (message == platform::kWimClose && !c->stopping) {
    c->Fail(AVERROR(EIO));  // the source went away
    return;
  }
  if (message != platform::kWimData || !header) return;
  if (header->bytes_recorded > 0 && !c->stopping) {
    AVPacket* pkt = av_packet_alloc();
    if (pkt && av_new_packet(pkt, static_cast<int>(header->bytes_recorded)) == 0) {
      std::memcpy(pkt->data, header->data, header->bytes_recorded);
      pkt->stream_index = c->audio_index;
      // Sound runs on its own sample clock from its first buffer on, so the
      // packets join without gaps or overlaps; that first buffer is placed on
      // the common clock, never before its start.
      if (c->audio_samples == 0) {
        // The device's own capture time is preferred over the arrival time. With clock_start at
        // 5000000, a first sample at 5200000 gives a base of 200000, while one at 4990000 would
        // give -10000 and is raised to 0.
        const int64_t first =
            header->first_sample_time > 0 ? header->first_sample_time - c->clock_start : c->Now();
        c->audio_base = first > 0 ? first : 0;
      }
      // Computed from the running total, so rounding does not build up: after one full buffer of
      // 4410 samples the next packet starts 100000 µs after the base.
      pkt->pts = pkt->dts = c->audio_base + av_rescale(c->audio_samples, 1000000, kSampleRate);
      c->audio_samples += header->bytes_recorded / (kChannels * 2);
      c->Push(pkt);
    } else {
      av_packet_free(&pkt);
    }
  }
  // Returns the buffer to the device even if it was empty or no packet could be made, otherwise
  // the device would run out of buffers. During teardown it stays out, so the reset is not undone.
  if (!c->stopping) platform::WaveInAddBuffer(device, header);
}

// May fail with the device already open or some headers prepared. It does not clean up itself:
// Release, called by dshow_read_header, does so through CloseSound.
int OpenSound(Capture& c, int device) {
  AVFormatContext* s = c.s;
  platform::WaveFormat format;
  format.channels = kChannels;
  format.samples_per_sec = kSampleRate;
  format.bits_per_sample = 16;
  format.block_align = kChannels * 2;
  format.avg_bytes_per_sec = kSampleRate * format.block_align;
  const unsigned r =
      platform::WaveInOpen(&c.wave, static_cast<uint32_t>(device), &format, &WaveCallback, &c, 0);
  if (r != platform::kWaveNoError) {
    c.wave = nullptr;
    av_log(s, AV_LOG_ERROR, "Could not open audio device %d: %s\n", device,
           platform::WaveInGetErrorText(r).c_str());
    return AVERROR(EIO);
  }
  AVStream* st = avformat_new_stream(s, nullptr);
  if (!st) return AVERROR(ENOMEM);
  c.audio_index = st->index;
  st->time_base = AVRational{1, 1000000};
  st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  st->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
  st->codecpar->format = AV_SAMPLE_FMT_S16;
  st->codecpar->sample_rate = kSampleRate;
  av_channel_layout_default(&st->codecpar->ch_layout, kChannels);
  st->codecpar->block_align = kChannels * 2;
  st->codecpar->bits_per_coded_sample = 16;

  // Sized in one step before any header points into it.
  c.audio_memory.assign(static_cast<size_t>(kAudioBuffers) * kAudioBufferBytes, 0);
  for (int i = 0; i < kAudioBuffers; ++i) {
    platform::WaveHeader& h = c.headers[i];
    h = platform::WaveHeader{};
    h.data = c.audio_memory.data() + static_cast<size_t>(i) * kAudioBufferBytes;
    h.buffer_length = kAudioBufferBytes;
    if (platform::WaveInPrepareHeader(c.wave, &h) != platform::kWaveNoError ||
        platform::WaveInAddBuffer(c.wave, &h) != platform::kWaveNoError) {
      av_log(s, AV_LOG_ERROR, "Could not queue sound buffers\n");
      return AVERROR(EIO);
    }
  }
  return 0;
}

// Does nothing when no device is open, so a second call is harmless. The reset comes first to take
// the buffers back from the device before they are unprepared.
void CloseSound(Capture& c) {
  if (!c.wave) return;
  platform::WaveInReset(c.wave);
  for (platform::WaveHeader& h : c.headers) {
    // After a failure partway through OpenSound only some headers were prepared; the flag picks
    // those out.
    if (h.flags & platform::kWaveHdrPrepared) platform::WaveInUnprepareHeader(c.wave, &h);
  }
  platform::WaveInClose(c.wave);
  c.wave = nullptr;
}

// --- the three operations ----------------------------------------------------

Capture::~Capture() {
  // The flag goes up before the device is reset. The wake lets a waiting reader go, and the sound
  // is closed here while its headers and memory still exist.
  stopping = true;
  queue.Wake();
  CloseSound(*this);
}

// Can run twice, after a failed open and again on close: the pointer is cleared, and deleting null
// does nothing.
void Release(AVFormatContext* s) {
  auto* priv = static_cast<DshowPrivate*>(s->priv_data);
  if (!priv) return;
  delete priv->capture;  // with the packets still queued
  priv->capture = nullptr;
}

// A malformed name gives EINVAL, an unknown device EIO. Once the capture exists, every error goes
// through the single Release at the end, whichever device was half open.
int dshow_read_header(AVFormatContext* s) {
  auto* priv = static_cast<DshowPrivate*>(s->priv_data);
  const std::string url = s->url ? s->url : "";
  const std::optional<DshowInputName> name = ParseDshowInputName(url);
  if (!name) {
    av_log(s, AV_LOG_ERROR, "Malformed dshow input string.\n");
    return AVERROR(EINVAL);
  }
  std::string reason;
  const std::optional<DshowTarget> target = ResolveDshowInput(*name, ListDevices(), &reason);
  if (!target) {
    av_log(s, AV_LOG_ERROR, "%s\n", reason.c_str());
    return AVERROR(EIO);
  }
  priv->capture = new Capture;
  Capture& c = *priv->capture;
  c.s = s;
  int err = 0;
  if (!target->video_path.empty()) err = OpenCamera(c, target->video_path);
  if (err >= 0 && target->audio_device >= 0) err = OpenSound(c, target->audio_device);
  if (err >= 0) {
    // Set after both devices are open, so slow opening does not show up as a delay in the time
    // stamps, and before either starts.
    c.clock_start = av_gettime_relative();
    if (c.camera) err = StartCamera(c);
    if (err >= 0 && c.wave && platform::WaveInStart(c.wave) != platform::kWaveNoError) {
      av_log(s, AV_LOG_ERROR, "Could not start the audio device\n");
      err = AVERROR(EIO);
    }
  }
  if (err < 0) Release(s);
  return err < 0 ? err : 0;
}

// Waits at most once, for up to a second, then returns EAGAIN if there is still nothing; callers
// are expected to ask again.
int dshow_read_packet(AVFormatContext* s, AVPacket* pkt) {
  Capture* c = CaptureOf(s);
  if (!c) return AVERROR(EIO);
  std::unique_lock lock(c->queue.mutex());
  if (c->queue.EmptyLocked() && c->error == 0) {
    if (s->flags & AVFMT_FLAG_NONBLOCK) return AVERROR(EAGAIN);
    // Reset under the lock: a Fail that stores its error after the unlock wakes the queue later
    // than this, so its signal is not wiped out.
    c->queue.ResetLocked();
    lock.unlock();
    if (!c->stopping) c->queue.WaitFor(std::chrono::milliseconds(1000));
    lock.lock();
  }
  // Packets queued before a failure are still delivered; the error shows only when the queue is
  // empty.
  if (!c->queue.PopLocked(pkt)) return c->error != 0 ? c->error : AVERROR(EAGAIN);
  return pkt->size;
}

int dshow_read_close(AVFormatContext* s) {
  Release(s);
  return 0;
}

const InputFormat kDshowFormat{
    "dshow",
    "camera and sound source by friendly name",
    AVFMT_NOFILE,
    &kDshowClass,
    static_cast<int>(sizeof(DshowPrivate)),
    &dshow_read_header,
    &dshow_read_packet,
    &dshow_read_close,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// An empty lister brings back the platform's own device lists. Waits while a listing by the
// previous one is running.
void SetDshowDeviceLister(DshowDeviceLister lister) {
  std::lock_guard lock(g_lister_mutex);
  g_lister = std::move(lister);
}

const InputFormat& dshow_input_format() { return kDshowFormat; }

void register_dshow(InputFormatRegistrar registrar) {
  if (registrar) registrar(kDshowFormat);
}

}  // namespace quorvane::capture
