// A V4L2 camera emulated in user space, for tests: loaded with LD_PRELOAD, it
// answers the calls a program makes on /dev/videoN as a capture driver does
// (the kernel's <linux/videodev2.h> ABI) and adds the nodes to listings of
// /dev. Its settings and the failures it can be told to show are described in
// emulated_camera.h.
//
// The descriptor a program gets for a node is the read end of a pipe: the
// camera writes one byte for every buffer it fills and VIDIOC_DQBUF reads one,
// so poll() and select() work on it unchanged, and an unplugged camera closes
// the write end, which the program's poll sees as a hang-up. The buffers are
// one memory file, mapped by the camera and, through mmap on the descriptor,
// by the program, so munmap needs nothing from here.
//
// Every other descriptor, path and directory goes straight to the C library.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "camera/camera_pattern.h"

// C linkage keeps the names unmangled and default visibility exports them. Both are needed for the
// dynamic linker to bind a program's open() or ioctl() to the definitions below.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace pattern = quorvane::testing::camera_pattern;

// --- the C library's own functions -------------------------------------------

template <typename F>
F Next(const char* name) {
  // RTLD_NEXT finds the next definition after this library in the search order. An ordinary lookup
  // would find the interposed function here, and it would call itself without end.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The real functions behind the interposed ones. Inside the struct each name means the member
// itself, so decltype gives the pointer type that the cast in Next needs. Code here that must skip
// the camera's own hooks calls through this table.
struct Libc {
  int (*open)(const char*, int, ...) = Next<decltype(open)>("open");
  int (*open64)(const char*, int, ...) = Next<decltype(open64)>("open64");
  int (*openat)(int, const char*, int, ...) = Next<decltype(openat)>("openat");
  int (*openat64)(int, const char*, int, ...) = Next<decltype(openat64)>("openat64");
  int (*close)(int) = Next<decltype(close)>("close");
  ssize_t (*read)(int, void*, size_t) = Next<decltype(read)>("read");
  int (*ioctl)(int, unsigned long, ...) = Next<decltype(ioctl)>("ioctl");
  void* (*mmap)(void*, size_t, int, int, int, off_t) = Next<decltype(mmap)>("mmap");
  void* (*mmap64)(void*, size_t, int, int, int, off64_t) = Next<decltype(mmap64)>("mmap64");
  int (*poll)(pollfd*, nfds_t, int) = Next<decltype(poll)>("poll");
  DIR* (*opendir)(const char*) = Next<decltype(opendir)>("opendir");
  DIR* (*fdopendir)(int) = Next<decltype(fdopendir)>("fdopendir");
  dirent* (*readdir)(DIR*) = Next<decltype(readdir)>("readdir");
  dirent64* (*readdir64)(DIR*) = Next<decltype(readdir64)>("readdir64");
  int (*closedir)(DIR*) = Next<decltype(closedir)>("closedir");
  void (*rewinddir)(DIR*) = Next<decltype(rewinddir)>("rewinddir");
};

const Libc& C() {
  // Resolved on first use, not as a global: another library's constructor may call open() before
  // this library's globals are set up.
  static const Libc libc;
  return libc;
}

// --- settings ----------------------------------------------------------------

constexpr uint32_t kSizes[][2] = {{640, 480}, {1280, 720}};
// Listed in this order by VIDIOC_ENUM_FRAMEINTERVALS. Parm and ReadSettings name the rates 15 and
// 30 themselves, so a new rate has to be added there too.
constexpr uint32_t kRates[] = {30, 15};
constexpr unsigned kMinBuffers = 2;
constexpr unsigned kMaxBuffers = 8;

// A variable set to nothing counts as unset and gives the fallback.
std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// Reads the leading number and ignores what follows it: "12x" gives 12, while "x12" has no digits
// at its start and gives the fallback.
long EnvNumber(const char* name, long fallback) {
  const std::string text = Env(name, "");
  if (text.empty()) return fallback;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return end != text.c_str() ? value : fallback;
}

// A frame count from "N" frames or "Ns" seconds at `fps`; 0 for never.
long EnvFrames(const char* name, uint32_t fps) {
  const std::string text = Env(name, "");
  if (text.empty()) return 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || value <= 0) return 0;
  // Fractions are cut off, not rounded: "2s" at 30 fps gives 60 frames, "1.5s" at 15 fps gives 22,
  // and "0.5" without the "s" gives 0, which means never.
  return *end == 's' ? static_cast<long>(value * fps) : static_cast<long>(value);
}

// A handle's own copy, read from the environment when the node is opened, so a test can change the
// variables between two opens without touching a handle already in use.
struct Settings {
  std::vector<uint32_t> formats;
  uint32_t width = 640, height = 480, fps = 30;
  long unplug_after = 0;  // frames; 0 for never
  long stall_after = 0;
  int refuse = 0;  // errno of VIDIOC_S_FMT; 0 for none
  std::string log;
};

Settings ReadSettings() {
  Settings s;
  // The added comma ends the last name too, so the loop needs no special case for it. The order of
  // the list matters: its first format is the one a new handle starts with and the one
  // AdjustFormat falls back to.
  std::string list = Env("EMUCAM_FORMATS", "yuyv,mjpeg") + ",";
  for (size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1) {
    const std::string name = list.substr(at, comma - at);
    if (name == "yuyv") s.formats.push_back(V4L2_PIX_FMT_YUYV);
    if (name == "mjpeg") s.formats.push_back(V4L2_PIX_FMT_MJPEG);
    if (name == "h264") s.formats.push_back(V4L2_PIX_FMT_H264);
  }
  // The list must not stay empty, because OpenCamera and AdjustFormat take its front() unchecked.
  if (s.formats.empty()) s.formats.push_back(V4L2_PIX_FMT_YUYV);
  if (Env("EMUCAM_SIZE", "") == "1280x720") s.width = 1280, s.height = 720;
  if (EnvNumber("EMUCAM_FPS", 30) == 15) s.fps = 15;
  // The rate has to be settled before these two lines, as a value in seconds is turned into frames
  // with it: "2s" is 60 frames at 30 fps but 30 at 15.
  s.unplug_after = EnvFrames("EMUCAM_UNPLUG_AFTER", s.fps);
  s.stall_after = EnvFrames("EMUCAM_STALL_AFTER", s.fps);
  const std::string refuse = Env("EMUCAM_REFUSE", "");
  s.refuse = refuse == "EBUSY" ? EBUSY : refuse == "EINVAL" ? EINVAL : refuse == "EIO" ? EIO : 0;
  s.log = Env("EMUCAM_LOG", "");
  return s;
}

// Opens and closes the file for each line, so no descriptor stays behind in the program under
// test. O_APPEND puts each line at the end even when several processes log to the same file.
void Log(const std::string& path, const std::string& line) {
  if (path.empty()) return;
  // The real open() is called directly, which keeps the log clear of the camera lookup and of
  // g_mutex. Callers may hold a handle's mutex here.
  const int fd = C().open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) < 0) {
    // Nothing to do: the log is a convenience for tests.
  }
  C().close(fd);
}

// The default case stands for H.264, the one other format ReadSettings can put in the list.
const char* FormatName(uint32_t pixfmt) {
  switch (pixfmt) {
    case V4L2_PIX_FMT_YUYV:
      return "YUYV";
    case V4L2_PIX_FMT_MJPEG:
      return "MJPEG";
    default:
      return "H264";
  }
}

// --- nodes -------------------------------------------------------------------

// One camera as the system knows it. "gone" from its unplugging until its
// last handle closes (then it is plugged in again).
struct Node {
  int number = 0;
  uint32_t index = 0;  // 0 for the first camera
  std::string card;
  bool gone = false;              // under g_mutex
  int handles = 0;                // under g_mutex
  const void* owner = nullptr;    // the handle whose buffers the queue holds (under g_mutex)
  // Set together with `gone`, but atomic because ioctl, mmap, poll and a waiting VIDIOC_DQBUF
  // check it without holding g_mutex.
  std::atomic<bool> lost{false};  // gone, readable without the lock
};

struct Handle;

// Guards the tables below and the marked fields of Node. Where a handle's mutex is needed as well,
// that one is taken first and g_mutex second. Taking them the other way round could deadlock with
// Produce, which takes g_mutex while it holds the handle's.
std::mutex g_mutex;
// Nodes stay here once made, so a camera keeps its unplugged state and its owner between one open
// and the next.
std::map<int, std::shared_ptr<Node>> g_nodes;                // by node number
std::unordered_map<int, std::shared_ptr<Handle>> g_handles;  // by descriptor
// Mirrors the number of open camera handles, so that close, read, ioctl, mmap and poll on ordinary
// descriptors skip the lock while no camera is open.
std::atomic<int> g_handle_count{0};
// What one open listing of /dev still has to add: the camera names and how many of them were
// handed out. The two entries are the storage that readdir and readdir64 return pointers to, so
// each call overwrites the entry it returned before, as the C library may do too.
struct DirState {
  std::vector<std::string> names;
  size_t next = 0;
  dirent entry{};
  dirent64 entry64{};
};
std::unordered_map<DIR*, DirState> g_dev_dirs;  // listings of /dev
// The size of g_dev_dirs, readable without the lock, so that listings of other directories cost
// nothing extra while no listing of /dev is open.
std::atomic<int> g_dev_dir_count{0};

// The cameras the settings ask for, their nodes made or renamed (g_mutex held).
std::vector<std::shared_ptr<Node>> CurrentNodesLocked() {
  // The environment is read again on each call, so a test can add, remove or rename cameras while
  // the program runs. With EMUCAM_NODE=40 and EMUCAM_CAMERAS=2 the nodes are video40 and video41.
  const long count = EnvNumber("EMUCAM_CAMERAS", 1);
  const long first = EnvNumber("EMUCAM_NODE", 40);
  const std::string name = Env("EMUCAM_NAME", "Emulated Camera");
  std::vector<std::shared_ptr<Node>> nodes;
  for (long i = 0; i < count && first >= 0; ++i) {
    std::shared_ptr<Node>& node = g_nodes[static_cast<int>(first + i)];
    if (!node) node = std::make_shared<Node>();
    node->number = static_cast<int>(first + i);
    node->index = static_cast<uint32_t>(i);
    // The name changes only while nobody has the node open, because QueryCap reads it without
    // g_mutex. The second camera gets " 2" after the name, the third " 3".
    if (node->handles == 0) node->card = i == 0 ? name : name + " " + std::to_string(i + 1);
    nodes.push_back(node);
  }
  return nodes;
}

// The node of a path "/dev/videoN" among the current cameras; null for any
// other path. A node that is gone comes back with `*gone` set.
std::shared_ptr<Node> NodeOfPathLocked(const char* path, bool* gone) {
  static constexpr char kPrefix[] = "/dev/video";
  if (!path || std::strncmp(path, kPrefix, sizeof kPrefix - 1) != 0) return nullptr;
  const char* digits = path + sizeof kPrefix - 1;
  // The rest must be digits and nothing else, so "/dev/video" and "/dev/video40x" go on to the C
  // library.
  if (!*digits || std::strspn(digits, "0123456789") != std::strlen(digits)) return nullptr;
  const int number = std::atoi(digits);
  for (const std::shared_ptr<Node>& node : CurrentNodesLocked()) {
    if (node->number == number) {
      *gone = node->gone;
      return node;
    }
  }
  return nullptr;
}

// --- one open handle ---------------------------------------------------------

struct Buffer {
  // A buffer goes from kDequeued (the program's) to kQueued by VIDIOC_QBUF, to kDone when Produce
  // has filled it, and back by VIDIOC_DQBUF. While Produce is drawing, the buffer is still kQueued
  // although its index has left the `queued` list.
  enum State { kDequeued, kQueued, kDone } state = kDequeued;
  uint32_t bytesused = 0;
  uint32_t sequence = 0;
  timeval timestamp{};
};

// The format set: pixel format and size.
struct Shape {
  uint32_t pixfmt = 0, width = 0, height = 0;
  // Two bytes a pixel, the exact size of a YUYV picture: 640x480 takes 614400 bytes. Compressed
  // formats get the same room as an upper limit.
  uint32_t SizeImage() const { return width * height * 2; }
};

// The state behind one descriptor. g_handles holds one reference and each call in progress holds
// another through HandleOf, so a close() in one thread does not free the handle under an ioctl in
// another.
struct Handle {
  std::shared_ptr<Node> node;
  Settings settings;
  std::string path;
  int fd = -1;       // the pipe's read end, the program's descriptor
  int wake_fd = -1;  // its write end; -1 once unplugged

  std::mutex mutex;
  // Signalled when a buffer is done, when streaming stops and when the camera is unplugged. Both
  // Produce and a blocking VIDIOC_DQBUF wait on it.
  std::condition_variable changed;
  Shape shape;  // under mutex
  uint32_t fps = 30;
  // The queue (under mutex).
  int memfd = -1;
  // The camera's own mapping of memfd, all buffers in a row: buffer i starts at i * buffer_size.
  uint8_t* memory = nullptr;
  size_t buffer_size = 0;
  std::vector<Buffer> buffers;
  std::deque<unsigned> queued, done;
  // Counts the bytes written but not yet read, so a read is tried only when a byte is there.
  // Without it, a read on a blocking descriptor could hang with the mutex held.
  size_t unread = 0;  // bytes in the pipe
  bool streaming = false;
  bool stop = false;
  uint32_t sequence = 0;
  std::thread producer;

  // The producer must have been joined by now, since destroying a joinable std::thread ends the
  // process. CloseCamera sees to that through StopStreaming.
  ~Handle() { FreeBuffers(); }

  // Must not run while Produce does, as it unmaps the memory being drawn into. What the program
  // has mapped itself stays valid, because a mapping keeps the memory file alive after its
  // descriptor is closed.
  void FreeBuffers() {
    // The length comes from buffers.size(), so this has to happen before buffers.clear().
    if (memory) munmap(memory, buffer_size * buffers.size());
    if (memfd >= 0) C().close(memfd);
    memory = nullptr;
    memfd = -1;
    buffers.clear();
    queued.clear();
    done.clear();
  }
};

// Returns a counted reference, so the handle outlives the lock even if it is closed meanwhile.
// Null means the descriptor is not a camera's.
std::shared_ptr<Handle> HandleOf(int fd) {
  if (g_handle_count.load(std::memory_order_acquire) == 0 || fd < 0) return nullptr;
  std::lock_guard lock(g_mutex);
  auto it = g_handles.find(fd);
  return it == g_handles.end() ? nullptr : it->second;
}

int Fail(int err) {
  errno = err;
  return -1;
}

// --- the picture -------------------------------------------------------------

// Draws the pattern as packed YUYV 4:2:2 into `out`.
void DrawYuyv(uint8_t* out, uint32_t width, uint32_t height, uint32_t sequence, uint32_t camera) {
  // One line of pixels is worked out for each row of blocks and then copied down the block's
  // height, which saves asking BlockLit again for each line.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 2);
  for (int block_row = 0; block_row < pattern::kRows; ++block_row) {
    for (uint32_t x = 0; x < width; ++x) {
      const int column = static_cast<int>(x * pattern::kColumns / width);
      // Each pixel is a luma byte followed by a chroma byte. 235 and 16 are white and black in
      // limited-range video, and chroma 128 is neutral, so the picture is grey.
      row[x * 2] = pattern::BlockLit(sequence, camera, column, block_row) ? 235 : 16;
      row[x * 2 + 1] = 128;
    }
    // The bottom of one block row is computed as the top of the next, so the rows cover the full
    // height without gaps even when it does not divide evenly by kRows.
    const uint32_t top = height * block_row / pattern::kRows;
    const uint32_t bottom = height * (block_row + 1) / pattern::kRows;
    for (uint32_t y = top; y < bottom; ++y)
      std::memcpy(out + static_cast<size_t>(y) * width * 2, row.data(), row.size());
  }
}

// Encodes the pattern as JPEG pictures, as a camera's own encoder does.
class JpegEncoder {
 public:
  // The free functions of FFmpeg accept pointers that are still null, which is the case for a
  // stream in YUYV that never encoded anything.
  ~JpegEncoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
  }
  // The JPEG size written into `out` (at most `room` bytes), 0 on failure.
  size_t Encode(uint8_t* out, size_t room, uint32_t width, uint32_t height, uint32_t fps, uint32_t sequence,
                uint32_t camera) {
    if (!Open(width, height, fps)) return 0;
    // The encoder may still hold a reference to the last picture's data. This call gives the frame
    // its own copy in that case, so that drawing does not alter data in use.
    if (av_frame_make_writable(frame_) < 0) return 0;
    for (int y = 0; y < frame_->height; ++y) {
      const int block_row = y * pattern::kRows / frame_->height;
      uint8_t* luma = frame_->data[0] + static_cast<ptrdiff_t>(y) * frame_->linesize[0];
      for (int x = 0; x < frame_->width; ++x) {
        // JPEG uses the full range, so lit and dark are 255 and 0 here, not 235 and 16 as in
        // DrawYuyv.
        luma[x] =
            pattern::BlockLit(sequence, camera, x * pattern::kColumns / frame_->width, block_row) ? 255 : 0;
      }
      // In 4:2:2 planar the chroma planes have half the width but the full height, so each luma
      // line has its own chroma line.
      std::memset(frame_->data[1] + static_cast<ptrdiff_t>(y) * frame_->linesize[1], 128, frame_->width / 2);
      std::memset(frame_->data[2] + static_cast<ptrdiff_t>(y) * frame_->linesize[2], 128, frame_->width / 2);
    }
    frame_->pts = sequence;
    frame_->quality = context_->global_quality;
    if (avcodec_send_frame(context_, frame_) < 0) return 0;
    if (avcodec_receive_packet(context_, packet_) < 0) return 0;
    size_t size = 0;
    // A picture larger than the buffer is dropped and reported as size 0. The packet is released
    // either way.
    if (static_cast<size_t>(packet_->size) <= room) {
      std::memcpy(out, packet_->data, packet_->size);
      size = packet_->size;
    }
    av_packet_unref(packet_);
    return size;
  }

 private:
  // Sets the encoder up on the first picture and keeps it for the later ones. That works because
  // an encoder lives for one run of Produce, and VIDIOC_S_FMT and VIDIOC_S_PARM are refused with
  // EBUSY while it streams.
  bool Open(uint32_t width, uint32_t height, uint32_t fps) {
    if (context_) return true;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) return false;
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!context_ || !frame_ || !packet_) return false;
    context_->width = static_cast<int>(width);
    context_->height = static_cast<int>(height);
    context_->pix_fmt = AV_PIX_FMT_YUVJ422P;
    context_->time_base = AVRational{1, static_cast<int>(fps)};
    // Asks for a constant quality instead of a bit rate. FF_QP2LAMBDA converts the quantiser scale
    // 4 to the units libavcodec expects, and Encode copies the value to each frame.
    context_->flags |= AV_CODEC_FLAG_QSCALE;
    context_->global_quality = FF_QP2LAMBDA * 4;
    // With a single thread each picture sent comes back at once. Frame threads would hold the
    // first ones back, and Encode's receive right after its send would fail.
    context_->thread_count = 1;
    // The standard tables: one pass over the picture, where the encoder's
    // own optimal tables take two.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "huffman", "default", 0);
    const int opened = avcodec_open2(context_, codec, &options);
    av_dict_free(&options);
    if (opened < 0) return false;
    frame_->format = context_->pix_fmt;
    frame_->width = context_->width;
    frame_->height = context_->height;
    return av_frame_get_buffer(frame_, 0) >= 0;
  }

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
};

// --- streaming ---------------------------------------------------------------

// The camera's clock: a buffer filled every frame period. A period with no
// buffer queued loses its frame, as a driver's does, and so do the periods
// that pass while a frame is being made late (a busy machine): the sequence
// numbers follow the clock, not the frames made.
void Produce(Handle* h) {
  // A new thread takes signals for the whole process unless it blocks them. Blocking them here
  // leaves the program's handlers to run on its own threads.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  JpegEncoder jpeg;
  const auto period = std::chrono::nanoseconds(1000000000LL / h->fps);
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(h->mutex);
  while (!h->stop) {
    // Deadlines are counted from `start`, not from the last wake-up, so small delays do not add
    // up.
    const auto next = start + period * (h->sequence + 1);
    if (h->changed.wait_until(lock, next, [h] { return h->stop; })) break;
    // Periods passed since the start, so a late frame skips numbers. At 30 fps, if frame 0 is
    // drawn from 33 ms to 113 ms, the next wait returns at once, 113 / 33.3 gives 3 and the frame
    // is number 2: number 1 is lost.
    h->sequence = static_cast<uint32_t>((std::chrono::steady_clock::now() - start) / period);
    const uint32_t sequence = h->sequence - 1;
    // Frames count from 0, so with unplug_after at 30 the numbers 0 to 29 can still be delivered
    // and the camera goes at number 30.
    if (h->settings.unplug_after > 0 && sequence >= static_cast<uint32_t>(h->settings.unplug_after)) {
      {
        std::lock_guard nodes(g_mutex);
        h->node->gone = true;
      }
      // Has to be set before the write end is closed: the hang-up wakes the program's poll(), and
      // the interposed poll() then checks `lost` to add the error flags.
      h->node->lost = true;
      C().close(h->wake_fd);
      // Keeps CloseCamera from closing the same number again, which by then may belong to some
      // other file.
      h->wake_fd = -1;
      h->changed.notify_all();
      Log(h->settings.log,
          "unplugged " + h->path + " after " + std::to_string(h->settings.unplug_after) + " frames");
      return;
    }
    // A stalled camera stays open and streaming but fills nothing more. The program sees no error,
    // just no further buffers.
    if (h->settings.stall_after > 0 && sequence >= static_cast<uint32_t>(h->settings.stall_after)) continue;
    if (h->queued.empty()) continue;
    const unsigned index = h->queued.front();
    h->queued.pop_front();
    uint8_t* out = h->memory + index * h->buffer_size;
    const Shape shape = h->shape;
    const uint32_t camera = h->node->index;
    // Drawing and encoding run without the lock, so the program can queue and dequeue other
    // buffers meanwhile. This buffer stays put: its state refuses a second VIDIOC_QBUF,
    // VIDIOC_REQBUFS fails while streaming, and StopStreaming joins this thread before anything is
    // freed.
    lock.unlock();
    size_t used = 0;
    if (shape.pixfmt == V4L2_PIX_FMT_YUYV) {
      DrawYuyv(out, shape.width, shape.height, sequence, camera);
      used = shape.SizeImage();
    } else {
      // If encoding fails, `used` is 0 and the buffer is still handed back, with bytesused 0.
      used = jpeg.Encode(out, h->buffer_size, shape.width, shape.height, h->fps, sequence, camera);
    }
    timespec now{};
    // The monotonic clock, as the buffer flags set in FillBuffer promise.
    clock_gettime(CLOCK_MONOTONIC, &now);
    lock.lock();
    Buffer& b = h->buffers[index];
    b.state = Buffer::kDone;
    b.bytesused = static_cast<uint32_t>(used);
    b.sequence = sequence;
    b.timestamp = timeval{now.tv_sec, now.tv_nsec / 1000};
    h->done.push_back(index);
    const char byte = 1;
    // One byte for each finished buffer makes the descriptor readable. The byte is written after
    // the index is in `done` and under the same lock, so a program woken by it finds the buffer
    // there.
    if (write(h->wake_fd, &byte, 1) == 1) ++h->unread;
    h->changed.notify_all();
  }
}

// Stops the clock and takes every buffer back from the driver's side
// (h->mutex held through `lock`).
void StopStreaming(Handle* h, std::unique_lock<std::mutex>& lock) {
  if (h->producer.joinable()) {
    h->stop = true;
    h->changed.notify_all();
    // Produce needs the mutex to see `stop` and to finish a frame in progress, so joining it with
    // the lock held would deadlock.
    lock.unlock();
    h->producer.join();
    lock.lock();
  }
  h->streaming = false;
  h->stop = false;
  // Runs even when nothing was streaming: buffers queued before a VIDIOC_STREAMON are given back
  // too. A frame finished during the join is dropped here with the rest.
  for (Buffer& b : h->buffers) b.state = Buffer::kDequeued;
  h->queued.clear();
  h->done.clear();
  char sink[64];
  // Empties the pipe, so that a byte left over from this stream does not make poll() report a
  // buffer in the next one.
  while (h->unread > 0) {
    const ssize_t n = C().read(h->fd, sink, std::min(h->unread, sizeof sink));
    if (n <= 0) break;
    h->unread -= static_cast<size_t>(n);
  }
  h->unread = 0;
  h->changed.notify_all();  // a blocking VIDIOC_DQBUF returns
}

// --- the ioctls --------------------------------------------------------------

void FillPixFormat(const Shape& shape, v4l2_pix_format& p) {
  p.width = shape.width;
  p.height = shape.height;
  p.pixelformat = shape.pixfmt;
  p.field = V4L2_FIELD_NONE;
  // A compressed picture has no fixed line length, so V4L2 wants 0 here.
  p.bytesperline = shape.pixfmt == V4L2_PIX_FMT_YUYV ? shape.width * 2 : 0;
  p.sizeimage = shape.SizeImage();
  p.colorspace = shape.pixfmt == V4L2_PIX_FMT_YUYV ? V4L2_COLORSPACE_SRGB : V4L2_COLORSPACE_JPEG;
  p.priv = 0;
  p.flags = 0;
  p.ycbcr_enc = V4L2_YCBCR_ENC_DEFAULT;
  p.quantization = V4L2_QUANTIZATION_DEFAULT;
  p.xfer_func = V4L2_XFER_FUNC_DEFAULT;
}

bool Offers(const Handle& h, uint32_t pixfmt) {
  return std::find(h.settings.formats.begin(), h.settings.formats.end(), pixfmt) != h.settings.formats.end();
}

bool OffersSize(uint32_t width, uint32_t height) {
  for (const auto& size : kSizes) {
    if (size[0] == width && size[1] == height) return true;
  }
  return false;
}

// What a format request becomes: an offered pixel format (else the first)
// at the offered size nearest to the one asked for.
Shape AdjustFormat(const Handle& h, v4l2_pix_format& p) {
  Shape shape;
  shape.pixfmt = Offers(h, p.pixelformat) ? p.pixelformat : h.settings.formats.front();
  long best = -1;
  for (const auto& size : kSizes) {
    // Widths and heights are unsigned, so they are widened to long first; otherwise a request
    // larger than the offered size would wrap.
    const long distance = std::labs(static_cast<long>(size[0]) - static_cast<long>(p.width)) +
                          std::labs(static_cast<long>(size[1]) - static_cast<long>(p.height));
    // The smaller sum of width and height differences wins, and on a tie the earlier size. 800x600
    // is 280 from 640x480 and 600 from 1280x720, so it becomes 640x480. 960x600 is 440 from both
    // and also becomes 640x480.
    if (best < 0 || distance < best) {
      best = distance;
      shape.width = size[0];
      shape.height = size[1];
    }
  }
  FillPixFormat(shape, p);
  return shape;
}

int QueryCap(Handle& h, v4l2_capability* cap) {
  std::memset(cap, 0, sizeof *cap);
  std::snprintf(reinterpret_cast<char*>(cap->driver), sizeof cap->driver, "emucam");
  std::snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "%s", h.node->card.c_str());
  std::snprintf(reinterpret_cast<char*>(cap->bus_info), sizeof cap->bus_info, "platform:emucam-%u",
                h.node->index);
  cap->version = 0x060100;
  cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  // V4L2_CAP_DEVICE_CAPS tells the program that device_caps is filled in.
  cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
  return 0;
}

int EnumFormat(Handle& h, v4l2_fmtdesc* d) {
  // A program lists formats by counting the index up from 0 until it gets EINVAL, so failing past
  // the end is the normal way to finish. FrameSizes and FrameIntervals end their lists the same
  // way.
  if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index >= h.settings.formats.size()) return Fail(EINVAL);
  const uint32_t pixfmt = h.settings.formats[d->index];
  // Saved because the memset below clears the request together with the answer.
  const uint32_t index = d->index;
  std::memset(d, 0, sizeof *d);
  d->index = index;
  d->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  d->pixelformat = pixfmt;
  d->flags = pixfmt == V4L2_PIX_FMT_YUYV ? 0 : V4L2_FMT_FLAG_COMPRESSED;
  std::snprintf(reinterpret_cast<char*>(d->description), sizeof d->description, "%s",
                pixfmt == V4L2_PIX_FMT_YUYV    ? "YUYV 4:2:2"
                : pixfmt == V4L2_PIX_FMT_MJPEG ? "Motion-JPEG"
                                               : "H.264");
  return 0;
}

// VIDIOC_TRY_FMT and VIDIOC_S_FMT both write the adjusted format back to the caller, but only
// VIDIOC_S_FMT keeps it. An unsupported format or size is therefore changed, not refused.
int Format(Handle& h, unsigned long request, v4l2_format* f) {
  if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
  std::lock_guard lock(h.mutex);
  if (request == VIDIOC_G_FMT) {
    FillPixFormat(h.shape, f->fmt.pix);
    return 0;
  }
  if (request == VIDIOC_S_FMT) {
    if (h.settings.refuse != 0) return Fail(h.settings.refuse);
    // The buffers were sized for the current format, so it cannot change until they are released
    // with a VIDIOC_REQBUFS of count 0. Buffers held by another handle on the same node block the
    // change as well.
    bool busy = !h.buffers.empty() || h.streaming;
    {
      std::lock_guard nodes(g_mutex);
      busy = busy || (h.node->owner != nullptr && h.node->owner != &h);
    }
    if (busy) return Fail(EBUSY);
  }
  const Shape shape = AdjustFormat(h, f->fmt.pix);
  if (request == VIDIOC_S_FMT) h.shape = shape;
  return 0;
}

int FrameSizes(Handle& h, v4l2_frmsizeenum* e) {
  if (!Offers(h, e->pixel_format) || e->index >= std::size(kSizes)) return Fail(EINVAL);
  e->type = V4L2_FRMSIZE_TYPE_DISCRETE;
  e->discrete.width = kSizes[e->index][0];
  e->discrete.height = kSizes[e->index][1];
  return 0;
}

int FrameIntervals(Handle& h, v4l2_frmivalenum* e) {
  if (!Offers(h, e->pixel_format) || !OffersSize(e->width, e->height) || e->index >= std::size(kRates)) {
    return Fail(EINVAL);
  }
  e->type = V4L2_FRMIVAL_TYPE_DISCRETE;
  e->discrete.numerator = 1;
  e->discrete.denominator = kRates[e->index];
  return 0;
}

int Parm(Handle& h, unsigned long request, v4l2_streamparm* p) {
  if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
  std::lock_guard lock(h.mutex);
  if (request == VIDIOC_S_PARM) {
    // Produce works out its frame period once, at the start, and reads fps without the lock, so
    // the rate must not change under it.
    if (h.streaming) return Fail(EBUSY);
    const v4l2_fract asked = p->parm.capture.timeperframe;
    // A zero in either part leaves the rate as it is. The caller learns the rate in force from the
    // answer below.
    if (asked.numerator > 0 && asked.denominator > 0) {
      const double fps = static_cast<double>(asked.denominator) / asked.numerator;
      // The nearer of the two rates: 1/20 s is 5 from 15 fps and 10 from 30, so 15 is set, while
      // 1/24 s gives 30. An exact tie also gives 30.
      h.fps = std::abs(fps - 15) < std::abs(fps - 30) ? 15 : 30;
    }
  }
  std::memset(&p->parm.capture, 0, sizeof p->parm.capture);
  p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
  p->parm.capture.timeperframe = v4l2_fract{1, h.fps};
  return 0;
}

// Replaces the handle's buffers with a new set and makes the handle the owner of the node's queue.
// One handle at a time can own it, and a count of 0 gives it up.
int RequestBuffers(Handle& h, v4l2_requestbuffers* r) {
  if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP) return Fail(EINVAL);
  std::lock_guard lock(h.mutex);
  if (h.streaming) return Fail(EBUSY);
  {
    std::lock_guard nodes(g_mutex);
    if (h.node->owner != nullptr && h.node->owner != &h) return Fail(EBUSY);
  }
  h.FreeBuffers();
  r->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
  if (r->count == 0) {
    std::lock_guard nodes(g_mutex);
    h.node->owner = nullptr;
    return 0;
  }
  // The count may come out different from the request, and the program has to read it back: 1
  // becomes 2 and 20 becomes 8.
  const unsigned count = std::clamp(r->count, kMinBuffers, kMaxBuffers);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounded up to whole pages because each buffer's offset is passed to mmap, which takes only
  // multiples of the page size. With 16384-byte pages, 614400 bytes are 37.5 pages, so the buffer
  // takes 38, or 622592 bytes.
  h.buffer_size = (h.shape.SizeImage() + page - 1) / page * page;
  h.memfd = memfd_create("emulated-camera", MFD_CLOEXEC);
  if (h.memfd < 0 || ftruncate(h.memfd, static_cast<off_t>(h.buffer_size * count)) < 0) {
    h.FreeBuffers();
    return Fail(ENOMEM);
  }
  void* memory = C().mmap(nullptr, h.buffer_size * count, PROT_READ | PROT_WRITE, MAP_SHARED, h.memfd, 0);
  if (memory == MAP_FAILED) {
    h.FreeBuffers();
    return Fail(ENOMEM);
  }
  h.memory = static_cast<uint8_t*>(memory);
  h.buffers.assign(count, Buffer{});
  r->count = count;
  std::lock_guard nodes(g_mutex);
  h.node->owner = &h;
  return 0;
}

// Clears the caller's struct, so whatever is needed from it must be read before. The index is
// passed by value for that reason.
void FillBuffer(const Handle& h, unsigned index, v4l2_buffer* b) {
  const Buffer& buffer = h.buffers[index];
  std::memset(b, 0, sizeof *b);
  b->index = index;
  b->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  b->memory = V4L2_MEMORY_MMAP;
  // The program passes this offset to mmap, which divides it by buffer_size to find the buffer
  // again.
  b->m.offset = static_cast<uint32_t>(index * h.buffer_size);
  b->length = static_cast<uint32_t>(h.buffer_size);
  b->bytesused = buffer.bytesused;
  b->field = V4L2_FIELD_NONE;
  b->sequence = buffer.sequence;
  b->timestamp = buffer.timestamp;
  b->flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE;
  if (buffer.state == Buffer::kQueued) b->flags |= V4L2_BUF_FLAG_QUEUED;
  if (buffer.state == Buffer::kDone) b->flags |= V4L2_BUF_FLAG_DONE;
}

int Buffers(Handle& h, unsigned long request, v4l2_buffer* b) {
  if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP) return Fail(EINVAL);
  std::unique_lock lock(h.mutex);
  if (request == VIDIOC_DQBUF) {
    if (!h.streaming) return Fail(EINVAL);
    // Asked anew on each call, since the program may switch O_NONBLOCK with fcntl after opening.
    const bool blocking = (fcntl(h.fd, F_GETFL) & O_NONBLOCK) == 0;
    if (h.done.empty() && !blocking) return Fail(EAGAIN);
    // The wait releases the mutex, so Produce can finish a buffer and another thread can stop the
    // stream or close the descriptor meanwhile.
    h.changed.wait(lock, [&] { return !h.done.empty() || !h.streaming || h.node->lost; });
    if (h.node->lost) return Fail(ENODEV);
    // Nothing done and not unplugged means that streaming was stopped during the wait.
    if (h.done.empty()) return Fail(EINVAL);
    const unsigned index = h.done.front();
    h.done.pop_front();
    char byte = 0;
    // Takes out the byte that announced this buffer, which keeps the bytes in the pipe in step
    // with the `done` list. It cannot block, as `unread` says a byte is there.
    if (h.unread > 0 && C().read(h.fd, &byte, 1) == 1) --h.unread;
    h.buffers[index].state = Buffer::kDequeued;
    FillBuffer(h, index, b);
    return 0;
  }
  if (b->index >= h.buffers.size()) return Fail(EINVAL);
  if (request == VIDIOC_QBUF) {
    Buffer& buffer = h.buffers[b->index];
    // A buffer already queued or not yet dequeued is refused; otherwise its index could be in the
    // lists twice. Queuing is allowed before VIDIOC_STREAMON, and such buffers wait for the first
    // frames.
    if (buffer.state != Buffer::kDequeued) return Fail(EINVAL);
    buffer.state = Buffer::kQueued;
    buffer.bytesused = 0;
    h.queued.push_back(b->index);
  }
  FillBuffer(h, b->index, b);
  return 0;
}

int Stream(Handle& h, unsigned long request, const int* type) {
  if (*type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
  std::unique_lock lock(h.mutex);
  if (request == VIDIOC_STREAMOFF) {
    StopStreaming(&h, lock);
    return 0;
  }
  // Turning on a stream that already runs succeeds and changes nothing. A second thread must not
  // be started over a joinable one, as that would end the process.
  if (h.streaming) return 0;
  if (h.buffers.empty()) return Fail(EINVAL);
  if (h.shape.pixfmt == V4L2_PIX_FMT_H264) return Fail(EINVAL);  // offered, but not made here
  h.streaming = true;
  h.stop = false;
  h.sequence = 0;
  // The thread gets a plain pointer, so the handle must outlive it. CloseCamera joins the thread
  // while its caller still holds a reference.
  h.producer = std::thread(Produce, &h);
  Log(h.settings.log, "stream " + h.path + " " + FormatName(h.shape.pixfmt) + " " +
                          std::to_string(h.shape.width) + "x" + std::to_string(h.shape.height) + " " +
                          std::to_string(h.fps));
  return 0;
}

int Inputs(unsigned long request, void* arg) {
  if (request == VIDIOC_ENUMINPUT) {
    auto* input = static_cast<v4l2_input*>(arg);
    if (input->index != 0) return Fail(EINVAL);
    std::memset(input, 0, sizeof *input);
    std::snprintf(reinterpret_cast<char*>(input->name), sizeof input->name, "Camera 1");
    input->type = V4L2_INPUT_TYPE_CAMERA;
    return 0;
  }
  if (request == VIDIOC_G_INPUT) {
    *static_cast<int*>(arg) = 0;
    return 0;
  }
  return *static_cast<int*>(arg) == 0 ? 0 : Fail(EINVAL);
}

int Ioctl(Handle& h, unsigned long request, void* arg) {
  // Once the camera is unplugged, each request on each handle of the node fails with ENODEV, until
  // the program closes them.
  if (h.node->lost) return Fail(ENODEV);
  if (!arg) return Fail(EFAULT);
  switch (request) {
    case VIDIOC_QUERYCAP:
      return QueryCap(h, static_cast<v4l2_capability*>(arg));
    case VIDIOC_ENUM_FMT:
      return EnumFormat(h, static_cast<v4l2_fmtdesc*>(arg));
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT:
      return Format(h, request, static_cast<v4l2_format*>(arg));
    case VIDIOC_ENUM_FRAMESIZES:
      return FrameSizes(h, static_cast<v4l2_frmsizeenum*>(arg));
    case VIDIOC_ENUM_FRAMEINTERVALS:
      return FrameIntervals(h, static_cast<v4l2_frmivalenum*>(arg));
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM:
      return Parm(h, request, static_cast<v4l2_streamparm*>(arg));
    case VIDIOC_REQBUFS:
      return RequestBuffers(h, static_cast<v4l2_requestbuffers*>(arg));
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF:
      return Buffers(h, request, static_cast<v4l2_buffer*>(arg));
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF:
      return Stream(h, request, static_cast<const int*>(arg));
    case VIDIOC_ENUMINPUT:
    case VIDIOC_G_INPUT:
    case VIDIOC_S_INPUT:
      return Inputs(request, arg);
    default:
      // The answer V4L2 drivers give to a request they do not implement, controls for example.
      // Programs take it as a missing feature, not as a broken device.
      return Fail(ENOTTY);
  }
}

// --- opening and closing -----------------------------------------------------

// A new handle on `path` when it names a current camera; -2 for any other path.
int OpenCamera(const char* path, int flags) {
  bool gone = false;
  std::shared_ptr<Node> node;
  {
    std::lock_guard lock(g_mutex);
    node = NodeOfPathLocked(path, &gone);
    if (!node) return -2;
    // Until the last old handle is closed, an unplugged node looks as if it did not exist.
    if (gone) return Fail(ENOENT);
  }
  auto h = std::make_shared<Handle>();
  h->node = node;
  h->settings = ReadSettings();
  h->path = path;
  h->shape = Shape{h->settings.formats.front(), h->settings.width, h->settings.height};
  h->fps = h->settings.fps;
  int ends[2];
  if (pipe2(ends, (flags & O_CLOEXEC) ? O_CLOEXEC : 0) < 0) return -1;
  // Produce writes with the handle's mutex held, so its end must never block.
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  // The read end follows the program's own flags, so VIDIOC_DQBUF can read the blocking mode from
  // it.
  if (flags & O_NONBLOCK) fcntl(ends[0], F_SETFL, O_NONBLOCK);
  h->fd = ends[0];
  h->wake_fd = ends[1];
  std::lock_guard lock(g_mutex);
  ++node->handles;
  // The handle goes into the table last, when it is complete, because other threads can find it
  // from here on.
  g_handles[h->fd] = h;
  g_handle_count.fetch_add(1, std::memory_order_release);
  return h->fd;
}

int CloseCamera(const std::shared_ptr<Handle>& h) {
  {
    // The handle leaves the table before its descriptor is closed. The system may give the number
    // out again at once, and the new file must not be taken for a camera.
    std::lock_guard lock(g_mutex);
    g_handles.erase(h->fd);
    g_handle_count.fetch_sub(1, std::memory_order_release);
  }
  {
    std::unique_lock lock(h->mutex);
    // Comes before FreeBuffers, so that the producer no longer draws into the memory, and wakes a
    // thread that is blocked in VIDIOC_DQBUF.
    StopStreaming(h.get(), lock);
    h->FreeBuffers();
  }
  {
    std::lock_guard lock(g_mutex);
    if (h->node->owner == h.get()) h->node->owner = nullptr;
    // Other handles on the node keep getting ENODEV until the last one is closed. After that the
    // node can be opened again.
    if (--h->node->handles == 0 && h->node->gone) {
      h->node->gone = false;  // plugged in again
      h->node->lost = false;
    }
  }
  if (h->wake_fd >= 0) C().close(h->wake_fd);
  return C().close(h->fd);
}

// --- listing /dev ------------------------------------------------------------

bool IsDevFolder(int fd) {
  struct stat dev {
  }, dir{};
  // Compares device and inode instead of names, so "/dev/", a relative path and a descriptor given
  // to fdopendir are recognised too.
  return fd >= 0 && stat("/dev", &dev) == 0 && fstat(fd, &dir) == 0 && dev.st_dev == dir.st_dev &&
         dev.st_ino == dir.st_ino;
}

void WatchDevListing(DIR* dir) {
  if (!dir || !IsDevFolder(dirfd(dir))) return;
  std::lock_guard lock(g_mutex);
  DirState& state = g_dev_dirs[dir];
  // The names are fixed when the listing is opened. A camera unplugged later still shows in it,
  // but not in a new one.
  state = DirState{};
  for (const std::shared_ptr<Node>& node : CurrentNodesLocked()) {
    if (!node->gone) state.names.push_back("video" + std::to_string(node->number));
  }
  g_dev_dir_count.store(static_cast<int>(g_dev_dirs.size()), std::memory_order_release);
}

// The next entry of a listing of /dev: the real ones (less any that the
// cameras take the place of), then the cameras' nodes.
template <typename Entry>
Entry* NextDevEntry(DIR* dir, Entry* (*real)(DIR*), Entry DirState::*storage) {
  if (g_dev_dir_count.load(std::memory_order_acquire) == 0) return real(dir);
  for (;;) {
    const int saved = errno;
    // The real readdir runs before the lock is taken, so a slow directory does not hold up other
    // threads that need g_mutex.
    Entry* entry = real(dir);
    std::lock_guard lock(g_mutex);
    auto it = g_dev_dirs.find(dir);
    if (it == g_dev_dirs.end()) return entry;
    DirState& state = it->second;
    if (entry) {
      const std::string name = entry->d_name;
      if (std::find(state.names.begin(), state.names.end(), name) != state.names.end()) continue;
      return entry;
    }
    // readdir returns null both at the end and on an error, but only an error changes errno. The
    // camera names are added only after a true end.
    if (errno != saved || state.next >= state.names.size()) return nullptr;
    Entry& out = state.*storage;
    out = Entry{};
    // Not 0, because some programs take an entry with inode 0 for a deleted one.
    out.d_ino = 1;
    out.d_type = DT_CHR;
    out.d_reclen = sizeof out;
    std::snprintf(out.d_name, sizeof out.d_name, "%s", state.names[state.next++].c_str());
    return &out;
  }
}

void ForgetDevListing(DIR* dir) {
  if (g_dev_dir_count.load(std::memory_order_acquire) == 0) return;
  std::lock_guard lock(g_mutex);
  g_dev_dirs.erase(dir);
  g_dev_dir_count.store(static_cast<int>(g_dev_dirs.size()), std::memory_order_release);
}

template <typename Real>
int OpenVia(const char* path, int flags, Real real) {
  const int fd = OpenCamera(path, flags);
  // Only -2 goes on to the C library. A -1 is a camera's own failure with errno set, and falling
  // through would replace it with the result for a node that may not really exist.
  return fd == -2 ? real() : fd;
}

mode_t ModeArg(int flags, va_list args) {
  // The caller passes a mode only with these flags, and reading an argument that was not passed is
  // undefined. O_TMPFILE consists of several bits, one shared with O_DIRECTORY, so the whole value
  // is compared.
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

// A child forked while another thread holds the lock would find it held for
// good, and its first close() would wait forever.
__attribute__((constructor)) void GuardFork() {
  // The lock is taken just before the fork and released after it in parent and child alike, so the
  // child's copy of the tables is not caught halfway through a change.
  pthread_atfork([] { g_mutex.lock(); }, [] { g_mutex.unlock(); }, [] { g_mutex.unlock(); });
}

}  // namespace

// --- the interposed entry points ----------------------------------------------

EXPORT int emulated_camera_loaded() { return 1; }

EXPORT int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArg(flags, args);
  va_end(args);
  return OpenVia(path, flags, [&] { return C().open(path, flags, mode); });
}

EXPORT int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArg(flags, args);
  va_end(args);
  return OpenVia(path, flags, [&] { return C().open64(path, flags, mode); });
}

// Camera paths are absolute, and openat ignores dirfd for those, so it matters only to the real
// call.
EXPORT int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArg(flags, args);
  va_end(args);
  return OpenVia(path, flags, [&] { return C().openat(dirfd, path, flags, mode); });
}

EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArg(flags, args);
  va_end(args);
  return OpenVia(path, flags, [&] { return C().openat64(dirfd, path, flags, mode); });
}

// What the fortified headers call in place of open().
EXPORT int __open_2(const char* path, int flags) { return open(path, flags); }
EXPORT int __open64_2(const char* path, int flags) { return open64(path, flags); }
EXPORT int __openat_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }

EXPORT int close(int fd) {
  if (std::shared_ptr<Handle> h = HandleOf(fd)) return CloseCamera(h);
  return C().close(fd);
}

EXPORT ssize_t read(int fd, void* buffer, size_t size) {
  // The camera offers streaming only (no V4L2_CAP_READWRITE).
  if (HandleOf(fd)) return Fail(EINVAL);
  return C().read(fd, buffer, size);
}

EXPORT int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  // The reference in `h` keeps the handle alive through a VIDIOC_DQBUF that may block for a long
  // time.
  if (std::shared_ptr<Handle> h = HandleOf(fd)) return Ioctl(*h, request, arg);
  return C().ioctl(fd, request, arg);
}

// Maps the memory file in place of the pipe, so both sides see the same pages. The offset must be
// the start of a buffer, as VIDIOC_QUERYBUF reports it, and the length at most one buffer: with
// buffers of 614400 bytes, offset 1228800 is buffer 2.
EXPORT void* mmap(void* address, size_t length, int prot, int flags, int fd, off_t offset) {
  std::shared_ptr<Handle> h = HandleOf(fd);
  if (!h) return C().mmap(address, length, prot, flags, fd, offset);
  if (h->node->lost) return errno = ENODEV, MAP_FAILED;
  std::lock_guard lock(h->mutex);
  if (!(flags & MAP_SHARED) || h->buffer_size == 0 || offset < 0 ||
      static_cast<size_t>(offset) % h->buffer_size != 0 ||
      static_cast<size_t>(offset) / h->buffer_size >= h->buffers.size() || length > h->buffer_size) {
    return errno = EINVAL, MAP_FAILED;
  }
  return C().mmap(address, length, prot, flags, h->memfd, offset);
}

EXPORT void* mmap64(void* address, size_t length, int prot, int flags, int fd, off64_t offset) {
  return mmap(address, length, prot, flags, fd, static_cast<off_t>(offset));
}

// The pipe already carries readiness and hang-up, so the real poll does the waiting and only its
// result is amended.
EXPORT int poll(pollfd* fds, nfds_t count, int timeout) {
  const int ready = C().poll(fds, count, timeout);
  if (ready < 0 || g_handle_count.load(std::memory_order_acquire) == 0) return ready;
  // An unplugged camera reports an error as well as the hang-up its pipe shows.
  int changed = ready;
  for (nfds_t i = 0; i < count; ++i) {
    std::shared_ptr<Handle> h = HandleOf(fds[i].fd);
    if (!h || !h->node->lost) continue;
    // poll returns the number of entries with events, so an entry is added to the count only if it
    // had none before.
    if (fds[i].revents == 0) ++changed;
    fds[i].revents |= POLLERR | POLLHUP | POLLPRI;
  }
  return changed;
}

EXPORT DIR* opendir(const char* path) {
  DIR* dir = C().opendir(path);
  WatchDevListing(dir);
  return dir;
}

EXPORT DIR* fdopendir(int fd) {
  DIR* dir = C().fdopendir(fd);
  WatchDevListing(dir);
  return dir;
}

// Passing the entry's member pointer selects which of the two structs in DirState is filled, so
// both variants share one position in the list.
EXPORT dirent* readdir(DIR* dir) { return NextDevEntry(dir, C().readdir, &DirState::entry); }

EXPORT dirent64* readdir64(DIR* dir) { return NextDevEntry(dir, C().readdir64, &DirState::entry64); }

EXPORT void rewinddir(DIR* dir) {
  // The real entries start again here, and resetting `next` below makes the camera names follow
  // them once more.
  C().rewinddir(dir);
  if (g_dev_dir_count.load(std::memory_order_acquire) == 0) return;
  std::lock_guard lock(g_mutex);
  auto it = g_dev_dirs.find(dir);
  if (it != g_dev_dirs.end()) it->second.next = 0;
}

EXPORT int closedir(DIR* dir) {
  // Before the real closedir, because a later opendir in another thread may get the same DIR
  // address, and its new state would then be erased.
  ForgetDevListing(dir);
  return C().closedir(dir);
}
