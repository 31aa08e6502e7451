// x264 alone, with the settings a recording uses (libx264 through
// libavcodec, preset ultrafast, 2000 kbit/s, a key frame every second, as
// many threads as it likes, global headers as for MP4): encodes SECONDS of
// video at 30 fps from raw yuv420p frames held in memory, looping over them,
// and throws the packets away. Nothing else runs, so its CPU time is what the
// encoder itself costs on those frames.
//
//   x264_alone FRAMES.yuv WIDTHxHEIGHT SECONDS [--paced]
//
// --paced hands a frame over every 1/30 s, as a recorder does, instead of as
// fast as the encoder takes them. Prints one line:
// "enc_fps cpu_s_per_video_s peak_MB frames", the CPU time counted from the
// first frame handed over to the last packet (the reading of the file and
// the encoder's opening are left out).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace {

constexpr int kFps = 30;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

int Fail(const char* what) {
  std::fprintf(stderr, "x264_alone: %s\n", what);
  return 1;
}

// Takes every packet the encoder has ready; counts them. False on an error.
bool Drain(AVCodecContext* encoder, AVPacket* packet, long* packets) {
  for (;;) {
    const int err = avcodec_receive_packet(encoder, packet);
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
    if (err < 0) return false;
    ++*packets;
    av_packet_unref(packet);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Fail("usage: x264_alone FRAMES.yuv WIDTHxHEIGHT SECONDS [--paced]");
  int width = 0;
  int height = 0;
  if (std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0 || width % 2 != 0 ||
      height % 2 != 0)
    return Fail("the size is WIDTHxHEIGHT, both even");
  const int seconds = std::atoi(argv[3]);
  if (seconds <= 0) return Fail("SECONDS is a positive number");
  const bool paced = argc > 4 && std::strcmp(argv[4], "--paced") == 0;

  const int frameBytes = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, width, height, 1);
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return Fail("cannot open the frames");
  std::vector<std::vector<uint8_t>> frames;
  for (;;) {
    std::vector<uint8_t> frame(static_cast<size_t>(frameBytes));
    if (!in.read(reinterpret_cast<char*>(frame.data()), frameBytes)) break;
    frames.push_back(std::move(frame));
  }
  if (frames.empty()) return Fail("no whole frame in the file");

  av_log_set_level(AV_LOG_ERROR);  // as a recording does: no statistics at the end
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return Fail("no libx264 in this FFmpeg");
  AVCodecContext* encoder = avcodec_alloc_context3(codec);
  encoder->width = width;
  encoder->height = height;
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  encoder->sample_aspect_ratio = AVRational{1, 1};
  encoder->framerate = AVRational{kFps, 1};
  encoder->time_base = AVRational{1, kFps};
  encoder->thread_count = 0;
  encoder->bit_rate = 2'000'000;
  encoder->gop_size = kFps;
  encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(encoder->priv_data, "preset", "ultrafast", 0);
  if (avcodec_open2(encoder, codec, nullptr) < 0) return Fail("cannot open libx264");

  AVFrame* picture = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  picture->width = width;
  picture->height = height;
  picture->format = AV_PIX_FMT_YUV420P;
  const long total = long{seconds} * kFps;
  long packets = 0;
  bool ok = true;
  const double cpu0 = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < total && ok; ++i) {
    if (paced) std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1'000'000 / kFps));
    av_image_fill_arrays(picture->data, picture->linesize,
                         frames[static_cast<size_t>(i) % frames.size()].data(), AV_PIX_FMT_YUV420P, width,
                         height, 1);
    picture->pts = i;
    ok = avcodec_send_frame(encoder, picture) >= 0 && Drain(encoder, packet, &packets);
  }
  ok = ok && avcodec_send_frame(encoder, nullptr) >= 0 && Drain(encoder, packet, &packets);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = CpuSeconds() - cpu0;
  av_packet_free(&packet);
  av_frame_free(&picture);
  avcodec_free_context(&encoder);
  if (!ok || packets != total) return Fail("the encoder failed");
  std::printf("%.1f %.3f %.1f %ld\n", static_cast<double>(total) / wall, cpu / seconds, PeakMegabytes(),
              packets);
  return 0;
}
