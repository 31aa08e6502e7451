/*
 * Implements a "dshow" input on Linux that turns a camera, a sound source or both, chosen by
 * friendly name, into one stream of timed packets. Opening parses the name, matches it against the
 * device lists, sets up the devices and then starts them against a common clock. A V4L2 thread and
 * the sound callback are the producers: they copy each filled buffer into a packet and push it on
 * a queue guarded by a mutex, from which dshow_read_packet takes the oldest. Release undoes
 * whatever was set up, both after a failed open and at close, and must stop the producers before
 * it frees the queue.
 */
#include "capture/dshow_format.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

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
  // Accepts one or two parts in either order: "video=Cam:audio=Mic" and "audio=Mic:video=Cam" both
  // give video "Cam" and audio "Mic". A name starting with neither prefix is refused.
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
  const std::string separator = first_kind == "video" ? ":audio=" : ":video=";
  // Searching from the end splits at the last separator, so an earlier ":audio=" stays part of the
  // first name: "video=A:audio=B:audio=C" gives video "A:audio=B" and audio "C".
  const size_t at = rest.rfind(separator);
  std::string first = rest, second;
  bool has_second = false;
  if (at != std::string::npos) {
    first = rest.substr(0, at);
    second = rest.substr(at + separator.size());
    has_second = true;
  }
  // An empty part is an error and not a missing one, so "video=" and "video=Cam:audio=" are both
  // refused.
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

// Names must match exactly, and when two devices share a name the first in the list wins. A device
// that was asked for and is not found fails the whole lookup, even if the other one was found.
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
    for (size_t i = 0; i < devices.audio.size(); ++i) {
      if (devices.audio[i].description == *name.audio) {
        // The device number is the position in the list, and OpenSound passes it on to WaveInOpen,
        // so the list's order matters here.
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

std::mutex g_lister_mutex;
DshowDeviceLister g_lister;

// An installed lister replaces both platform lists. It runs with g_lister_mutex held, so it must
// not call SetDshowDeviceLister, which would lock the same mutex again.
DshowDevices ListDevices() {
  {
    std::lock_guard lock(g_lister_mutex);
    if (g_lister) return g_lister();
  }
  DshowDevices devices;
  devices.video = platform::ListVideoDevices();
  if (auto sources = platform::ListSoundSources()) devices.audio = std::move(*sources);
  return devices;
}

// ---------------------------------------------------------------------------
// The capture state behind the private data

constexpr int kV4l2Buffers = 4;
// Bounds the memory used when the reader falls behind. A camera at 30 frames and sound at 10
// buffers a second add 40 packets a second, so 256 last about 6.4 seconds.
constexpr size_t kMaxQueuedPackets = 256;
constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;
constexpr int kAudioBuffers = 4;
// 44100 / 10 = 4410 samples, times 2 channels, times 2 bytes a sample, makes 17640 bytes.
constexpr uint32_t kAudioBufferBytes = kSampleRate / 10 * kChannels * 2;  // 100 ms

// Repeats a call that a signal interrupted, so callers see EINTR neither as a failure nor as a
// result.
int Xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

// Everything one opened input owns. The mutex guards packets and error; stopping is atomic because
// the producers test it without the lock. The -1, null and MAP_FAILED defaults let the teardown
// tell what was really set up.
struct Capture {
  AVFormatContext* s = nullptr;
  int64_t clock_start = 0;  // monotonic µs of the first packet's time 0

  // Packets of both streams, oldest first.
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<AVPacket*> packets;
  int error = 0;  // a producer's failure, returned once the queue is empty
  std::atomic<bool> stopping{false};

  // Camera.
  int fd = -1;
  struct Mapping {
    void* start = MAP_FAILED;
    size_t length = 0;
  };
  Mapping maps[kV4l2Buffers];
  int map_count = 0;
  bool streaming = false;
  int video_index = -1;
  std::thread video_thread;

  // Sound.
  platform::WaveInHandle wave = nullptr;
  platform::WaveHeader headers[kAudioBuffers];
  std::vector<uint8_t> audio_memory;
  int audio_index = -1;
  int64_t audio_base = 0;     // µs of the first sample on the common clock
  int64_t audio_samples = 0;  // samples delivered so far

  // Takes ownership of the packet in either case: it is queued, or freed when the queue is full.
  // In that case the newest packet is the one lost, and those already waiting keep their order.
  void Push(AVPacket* pkt) {
    {
      std::lock_guard lock(mutex);
      if (packets.size() >= kMaxQueuedPackets) {
        av_packet_free(&pkt);  // nobody is reading: keep the memory bounded
        return;
      }
      packets.push_back(pkt);
    }
    ready.notify_one();
  }

  void Fail(int err) {
    {
      std::lock_guard lock(mutex);
      // The first failure is kept, so a later one that follows from it does not hide the cause.
      if (error == 0) error = err;
    }
    ready.notify_one();
  }

  // Meaningful once dshow_read_header has set clock_start, which it does before starting either
  // producer.
  int64_t Now() const { return av_gettime_relative() - clock_start; }
};

// av_class has to be the first member, as libavutil's option code expects of an object that has a
// class. The capture is a pointer because its mutex, thread and containers need real construction,
// which a block known only by its size does not give.
struct DshowPrivate {
  const AVClass* av_class;
  Capture* capture;
};

// The single entry with a null name is the list's terminator, so the input has no options of its
// own.
const AVOption kDshowOptions[] = {{nullptr, nullptr, 0, AV_OPT_TYPE_INT, {.i64 = 0}, 0, 0, 0, nullptr}};

const AVClass kDshowClass = [] {
  AVClass c{};
  c.class_name = "dshow indev";
  c.item_name = av_default_item_name;
  c.option = kDshowOptions;
  c.version = LIBAVUTIL_VERSION_INT;
  return c;
}();

Capture* CaptureOf(AVFormatContext* s) { return static_cast<DshowPrivate*>(s->priv_data)->capture; }

// --- camera ------------------------------------------------------------------

int OpenCamera(Capture& c, const std::string& path) {
  AVFormatContext* s = c.s;
  // Non-blocking, so that taking a frame that is not there returns EAGAIN and the camera thread
  // can go on testing the stop flag.
  c.fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (c.fd < 0) {
    // Saved before logging, because av_log may change errno.
    const int err = AVERROR(errno);
    av_log(s, AV_LOG_ERROR, "Could not open video device %s: %s\n", path.c_str(), strerror(errno));
    return err;
  }
  v4l2_capability cap{};
  if (Xioctl(c.fd, VIDIOC_QUERYCAP, &cap) < 0 || !(cap.capabilities & V4L2_CAP_VIDEO_CAPTURE) ||
      !(cap.capabilities & V4L2_CAP_STREAMING)) {
    av_log(s, AV_LOG_ERROR, "%s is not a streaming video capture device\n", path.c_str());
    return AVERROR(EIO);
  }
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(c.fd, VIDIOC_G_FMT, &fmt) < 0) {
    av_log(s, AV_LOG_ERROR, "Could not read the format of %s\n", path.c_str());
    return AVERROR(EIO);
  }
  // Keep the camera's current size; ask for YUYV, else MJPEG.
  const uint32_t wanted[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG};
  bool accepted = false;
  for (uint32_t pixfmt : wanted) {
    v4l2_format f = fmt;
    f.fmt.pix.pixelformat = pixfmt;
    f.fmt.pix.field = V4L2_FIELD_ANY;
    // A driver may answer success yet substitute another pixel format, so the one it returns is
    // compared as well. Each try starts from a fresh copy of the camera's own format, so a refused
    // one leaves nothing behind.
    if (Xioctl(c.fd, VIDIOC_S_FMT, &f) == 0 && f.fmt.pix.pixelformat == pixfmt) {
      fmt = f;
      accepted = true;
      break;
    }
  }
  if (!accepted || fmt.fmt.pix.width == 0 || fmt.fmt.pix.height == 0) {
    av_log(s, AV_LOG_ERROR, "%s offers neither YUYV nor MJPEG frames\n", path.c_str());
    return AVERROR(EIO);
  }

  AVStream* st = avformat_new_stream(s, nullptr);
  if (!st) return AVERROR(ENOMEM);
  c.video_index = st->index;
  // Microseconds, the unit of Now(), so time stamps go into packets without conversion.
  st->time_base = AVRational{1, 1000000};
  st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  st->codecpar->width = static_cast<int>(fmt.fmt.pix.width);
  st->codecpar->height = static_cast<int>(fmt.fmt.pix.height);
  if (fmt.fmt.pix.pixelformat == V4L2_PIX_FMT_YUYV) {
    st->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    st->codecpar->format = AV_PIX_FMT_YUYV422;
    st->codecpar->codec_tag = 0;
  } else {
    st->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    st->codecpar->format = AV_PIX_FMT_YUVJ422P;
  }
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  AVRational rate{30, 1};
  if (Xioctl(c.fd, VIDIOC_G_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator > 0 &&
      parm.parm.capture.timeperframe.denominator > 0) {
    // The driver gives the time per frame and the stream wants frames per second, so the fraction
    // is turned over: 1/30 s becomes 30/1. Without a usable answer the rate stays at 30.
    rate = AVRational{static_cast<int>(parm.parm.capture.timeperframe.denominator),
                      static_cast<int>(parm.parm.capture.timeperframe.numerator)};
  }
  st->avg_frame_rate = rate;
  st->r_frame_rate = rate;

  v4l2_requestbuffers req{};
  req.count = kV4l2Buffers;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (Xioctl(c.fd, VIDIOC_REQBUFS, &req) < 0 || req.count == 0) {
    av_log(s, AV_LOG_ERROR, "Could not get capture buffers from %s\n", path.c_str());
    return AVERROR(EIO);
  }
  // The driver may grant a different count from the one requested; the second test keeps the index
  // inside maps.
  for (unsigned i = 0; i < req.count && i < kV4l2Buffers; ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (Xioctl(c.fd, VIDIOC_QUERYBUF, &buf) < 0) return AVERROR(EIO);
    void* start = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, c.fd, buf.m.offset);
    if (start == MAP_FAILED) return AVERROR(ENOMEM);
    c.maps[i] = {start, buf.length};
    // Counted as soon as it is mapped, before it is queued, so CloseCamera also unmaps this buffer
    // if the next call fails.
    c.map_count = static_cast<int>(i + 1);
    if (Xioctl(c.fd, VIDIOC_QBUF, &buf) < 0) return AVERROR(EIO);
  }
  return 0;
}

// Starts the stream and the thread that reads it. The thread ends when stopping is set or after
// reporting a failure through Fail; it uses c by reference, so it must be joined before the
// Capture is deleted.
int StartCamera(Capture& c) {
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(c.fd, VIDIOC_STREAMON, &type) < 0) {
    av_log(c.s, AV_LOG_ERROR, "Could not start the camera: %s\n", strerror(errno));
    return AVERROR(EIO);
  }
  c.streaming = true;
  c.video_thread = std::thread([&c] {
    while (!c.stopping) {
      pollfd pfd{c.fd, POLLIN, 0};
      // The 100 ms limit lets the loop notice stopping even when the camera delivers nothing.
      const int ready = poll(&pfd, 1, 100);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (pfd.revents & (POLLERR | POLLHUP))) {
        c.Fail(AVERROR(EIO));
        return;
      }
      if (ready == 0) continue;
      v4l2_buffer buf{};
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      if (Xioctl(c.fd, VIDIOC_DQBUF, &buf) < 0) {
        if (errno == EAGAIN) continue;
        c.Fail(AVERROR(EIO));
        return;
      }
      const int64_t pts = c.Now();
      // An empty frame, or one whose size or index does not fit the mapped buffers, is skipped,
      // but its buffer still goes back to the driver below. Without that the driver would run out
      // of buffers to fill.
      if (buf.index < static_cast<unsigned>(c.map_count) && buf.bytesused > 0 &&
          buf.bytesused <= c.maps[buf.index].length) {
        AVPacket* pkt = av_packet_alloc();
        if (pkt && av_new_packet(pkt, static_cast<int>(buf.bytesused)) == 0) {
          // Copied, because the driver may overwrite the mapped memory once the buffer is queued
          // again.
          std::memcpy(pkt->data, c.maps[buf.index].start, buf.bytesused);
          pkt->stream_index = c.video_index;
          pkt->pts = pkt->dts = pts;
          // Raw and MJPEG frames each decode without any other frame.
          pkt->flags |= AV_PKT_FLAG_KEY;
          c.Push(pkt);
        } else {
          av_packet_free(&pkt);
        }
      }
      if (Xioctl(c.fd, VIDIOC_QBUF, &buf) < 0) {
        c.Fail(AVERROR(EIO));
        return;
      }
    }
  });
  return 0;
}

// The thread is joined first, since it uses the descriptor and the mappings; stopping must already
// be set, or a healthy camera would keep the join waiting. Fields go back to their unset values,
// so a second call, or one for a capture without a camera, does nothing.
void CloseCamera(Capture& c) {
  if (c.video_thread.joinable()) c.video_thread.join();
  if (c.streaming) {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    Xioctl(c.fd, VIDIOC_STREAMOFF, &type);
    c.streaming = false;
  }
  for (int i = 0; i < c.map_count; ++i) {
    if (c.maps[i].start != MAP_FAILED) munmap(c.maps[i].start, c.maps[i].length);
    c.maps[i] = {};
  }
  c.map_count = 0;
  if (c.fd >= 0) close(c.fd);
  c.fd = -1;
}

// --- sound -------------------------------------------------------------------

void WaveCallback(platform::WaveInHandle device, unsigned message, void* instance,
                  platform::WaveHeader* header) {
  auto* c = static_cast<Capture*>(instance);
  // During teardown stopping is already set, so the close message of an ordinary CloseSound is not
  // reported as a lost source.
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
        // A device time is moved onto the common clock by subtracting clock_start; without one,
        // the moment of arrival is used. A first sample taken 20 ms before the start would give
        // -20000 and is placed at 0.
        const int64_t first = header->first_sample_time > 0 ? header->first_sample_time - c->clock_start
                                                            : c->Now();
        c->audio_base = first > 0 ? first : 0;
      }
      // With a base of 5000 µs and full buffers, the second packet starts after 4410 samples: 5000
      // + 4410 * 1000000 / 44100 = 105000 µs.
      pkt->pts = pkt->dts = c->audio_base + av_rescale(c->audio_samples, 1000000, kSampleRate);
      // Counted before Push, so a packet dropped from a full queue still takes up its time and
      // later sound is not moved forward.
      c->audio_samples += header->bytes_recorded / (kChannels * 2);
      c->Push(pkt);
    } else {
      av_packet_free(&pkt);
    }
  }
  // The same buffer is handed back for the next stretch of sound, unless the input is being
  // closed.
  if (!c->stopping) platform::WaveInAddBuffer(device, header);
}

int OpenSound(Capture& c, int device) {
  AVFormatContext* s = c.s;
  platform::WaveFormat format;
  format.channels = kChannels;
  format.samples_per_sec = kSampleRate;
  format.bits_per_sample = 16;
  format.block_align = kChannels * 2;
  format.avg_bytes_per_sec = kSampleRate * format.block_align;
  const unsigned r = platform::WaveInOpen(&c.wave, static_cast<uint32_t>(device), &format,
                                          &WaveCallback, &c, 0);
  if (r != platform::kWaveNoError) {
    // A null handle tells CloseSound and the start step that there is no device to handle.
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

  // The headers point into this block, so it must not be resized while the device is open. Four
  // buffers of 17640 bytes take 70560.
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

void CloseSound(Capture& c) {
  if (!c.wave) return;
  platform::WaveInReset(c.wave);
  for (platform::WaveHeader& h : c.headers) {
    // OpenSound may have failed part way, so headers not marked as prepared are left alone.
    if (h.flags & platform::kWaveHdrPrepared) platform::WaveInUnprepareHeader(c.wave, &h);
  }
  platform::WaveInClose(c.wave);
  c.wave = nullptr;
}

// --- the three operations ----------------------------------------------------

void Release(AVFormatContext* s) {
  auto* priv = static_cast<DshowPrivate*>(s->priv_data);
  if (!priv || !priv->capture) return;
  Capture* c = priv->capture;
  // Set before anything is closed: the camera thread leaves its loop on it, and the sound callback
  // stops queueing packets and handing buffers back.
  c->stopping = true;
  c->ready.notify_all();
  CloseSound(*c);
  CloseCamera(*c);
  // The queue is emptied after both producers have been shut down, which is why the lock is not
  // taken here.
  for (AVPacket* pkt : c->packets) av_packet_free(&pkt);
  c->packets.clear();
  delete c;
  priv->capture = nullptr;
}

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
  // The camera is opened first whatever the order in the name, so with both devices the video
  // stream is created before the audio stream.
  if (!target->video_path.empty()) err = OpenCamera(c, target->video_path);
  if (err >= 0 && target->audio_device >= 0) err = OpenSound(c, target->audio_device);
  if (err >= 0) {
    // Taken after both devices are open, so the time spent opening them does not count, and before
    // either starts, because the producers subtract it from their times.
    c.clock_start = av_gettime_relative();
    if (c.fd >= 0) err = StartCamera(c);
    if (err >= 0 && c.wave && platform::WaveInStart(c.wave) != platform::kWaveNoError) {
      av_log(s, AV_LOG_ERROR, "Could not start the audio device\n");
      err = AVERROR(EIO);
    }
  }
  if (err < 0) Release(s);
  return err < 0 ? err : 0;
}

// Hands over the oldest packet, waiting up to a second for one. With nothing queued, non-blocking
// mode returns EAGAIN at once, and a wait that runs out returns it too, so the caller is expected
// to ask again.
int dshow_read_packet(AVFormatContext* s, AVPacket* pkt) {
  Capture* c = CaptureOf(s);
  if (!c) return AVERROR(EIO);
  std::unique_lock lock(c->mutex);
  if (c->packets.empty() && c->error == 0) {
    if (s->flags & AVFMT_FLAG_NONBLOCK) return AVERROR(EAGAIN);
    c->ready.wait_for(lock, std::chrono::seconds(1),
                      [c] { return !c->packets.empty() || c->error != 0 || c->stopping; });
  }
  // Packets queued before a failure are delivered first; the error is returned once they are gone,
  // and again on every later call.
  if (c->packets.empty()) return c->error != 0 ? c->error : AVERROR(EAGAIN);
  AVPacket* head = c->packets.front();
  c->packets.pop_front();
  lock.unlock();
  // The data moves to the caller's packet without a copy, and only the emptied shell is freed. The
  // lock is already released, so the producers are not held up.
  av_packet_move_ref(pkt, head);
  av_packet_free(&head);
  return pkt->size;
}

int dshow_read_close(AVFormatContext* s) {
  Release(s);
  return 0;
}

// AVFMT_NOFILE because the name is no file to open: dshow_read_header interprets it itself.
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
};

}  // namespace

// An empty lister brings the platform's own lists back. The change counts from the next open on.
void SetDshowDeviceLister(DshowDeviceLister lister) {
  std::lock_guard lock(g_lister_mutex);
  g_lister = std::move(lister);
}

const InputFormat& dshow_input_format() { return kDshowFormat; }

void register_dshow(InputFormatRegistrar registrar) {
  // The format has static storage, so the registrar may keep a reference to it for as long as the
  // process runs.
  if (registrar) registrar(kDshowFormat);
}

}  // namespace quorvane::capture
