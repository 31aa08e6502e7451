// Real captures on the test desktop: frames against a known picture, time
// stamps, pause, the buffer bound, the pointer, windows by id, the frame
// window, and teardown.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_fixture.h"
#include "capture/capture_state.h"
#include "capture/frame_form.h"
#include "capture/gdicapture.h"
#include "capture/screen_thread.h"
#include "capture/test_screen.h"
#include "platform/frame_window.h"
#include "platform/screen_source.h"
#include "platform/x11/x11_source.h"
#include "platform/x11/x11_window_geometry.h"

extern "C" {
#include <libavutil/time.h>
}

namespace quorvane::capture::testing {
namespace {

using namespace std::chrono_literals;

struct Packet {
  Packet() : pkt(av_packet_alloc()) {}
  ~Packet() { av_packet_free(&pkt); }
  AVPacket* pkt;
};

int CountEntries(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

class ScreenCapture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    screen_ = new TestScreen();
    screen_->ShowPattern();
    screen_->MovePointer(screen_->width() - 1, screen_->height() - 1);
  }
  static void TearDownTestSuite() {
    delete screen_;
    screen_ = nullptr;
  }
  // Every pixel of a BGRA frame against the known picture at (x0, y0).
  static int MismatchesAgainstPattern(const uint8_t* bgra, int w, int h, int x0, int y0) {
    int bad = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) bad += FramePixel(bgra, w, x, y) != PatternAt(x0 + x, y0 + y);
    }
    return bad;
  }
  static TestScreen* screen_;
};

TestScreen* ScreenCapture::screen_ = nullptr;

TEST_F(ScreenCapture, FramesShowTheScreenAtTheRequestedOffsetAndSize) {
  LogCatcher log;
  CaptureInput in;
  ASSERT_EQ(in.Open("video=0", {{"framerate", "30"},
                                {"video_size", "1366x768"},
                                {"capture_offset", "100,50"},
                                {"capture_flags", "+showframe+client-cursor"}}),
            0);
  AVFormatContext* s = in.format();
  ASSERT_EQ(s->nb_streams, 1u);
  const AVCodecParameters* par = s->streams[0]->codecpar;
  EXPECT_EQ(par->codec_type, AVMEDIA_TYPE_VIDEO);
  EXPECT_EQ(par->codec_id, AV_CODEC_ID_RAWVIDEO);
  EXPECT_EQ(par->format, AV_PIX_FMT_BGRA);
  EXPECT_EQ(par->width, 1366);
  EXPECT_EQ(par->height, 768);
  EXPECT_EQ(par->bit_rate, std::llround(1366.0 * 768 * 4 * 30 * 8));
  EXPECT_EQ(s->streams[0]->time_base.num, 1);
  EXPECT_EQ(s->streams[0]->time_base.den, 1000000);
  EXPECT_TRUE(log.Contains(AV_LOG_INFO, "ready for screen capturing 1366x768x32 at (100,50)\n"));

  // The frame: a 2-pixel ring around the area, steady red before capture.
  ASSERT_NE(in.ctx()->state->FrameForm, nullptr);
  const unsigned long frame = in.ctx()->state->FrameForm->window().id();
  int fx = 0, fy = 0, fw = 0, fh = 0;
  ASSERT_TRUE(screen_->Geometry(frame, &fx, &fy, &fw, &fh));
  EXPECT_EQ(fx, 98);
  EXPECT_EQ(fy, 48);
  EXPECT_EQ(fw, 1370);
  EXPECT_EQ(fh, 772);
  EXPECT_EQ(screen_->PixelAt(98, 48), 0xFF0000u);
  EXPECT_EQ(screen_->PixelAt(99, 400), 0xFF0000u);
  EXPECT_EQ(screen_->PixelAt(1467, 819), 0xFF0000u);
  // Its hole shows what is below it.
  EXPECT_EQ(screen_->PixelAt(100, 50), PatternAt(100, 50));
  EXPECT_EQ(screen_->PixelAt(700, 400), PatternAt(700, 400));
  EXPECT_EQ(screen_->PixelAt(1465, 817), PatternAt(1465, 817));

  Packet p;
  ASSERT_GT(in.ReadBlocking(p.pkt), 0);
  EXPECT_EQ(p.pkt->size, 1366 * 768 * 4);
  EXPECT_EQ(p.pkt->stream_index, 0);
  EXPECT_EQ(p.pkt->pts, 0);
  EXPECT_EQ(MismatchesAgainstPattern(p.pkt->data, 1366, 768, 100, 50), 0)
      << "the ring must not be in the picture";

  // Once capture runs, the ring blinks: it turns blue or red in turn.
  std::set<uint32_t> colours;
  for (int i = 0; i < 300 && colours.size() < 2; ++i) {
    std::this_thread::sleep_for(10ms);
    colours.insert(screen_->PixelAt(98, 48));
  }
  EXPECT_EQ(colours, (std::set<uint32_t>{0xFF0000u, 0x0000FFu}));
}

TEST_F(ScreenCapture, ScreenAndSoundShareOneList) {
  CaptureInput in;
  ASSERT_EQ(
      in.Open("video=0:audio=0", {{"video_size", "64x64"}, {"capture_flags", "0"}, {"wavebufsize", "8192"}}),
      0);
  ASSERT_EQ(in.format()->nb_streams, 2u);
  EXPECT_EQ(in.format()->streams[1]->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
  std::set<int> seen;
  Packet p;
  for (int i = 0; i < 200 && seen.size() < 2; ++i) {
    ASSERT_GT(in.ReadBlocking(p.pkt), 0);
    seen.insert(p.pkt->stream_index);
    av_packet_unref(p.pkt);
  }
  EXPECT_EQ(seen, (std::set<int>{0, 1}));
}

TEST_F(ScreenCapture, OpeningSizesAndFailures) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> options;
    int ret;
    int width;
    int height;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"video=0", {{"capture_flags", "0"}}, 0, 1920, 1080, ""},
      {"video=0", {{"capture_flags", "checkbound"}, {"capture_offset", "100,50"}}, 0, 1820, 1030, ""},
      {"video=0", {{"capture_flags", "0"}, {"capture_offset", "100,50"}}, 0, 1920, 1080, ""},
      {"video=0",
       {{"capture_flags", "checkbound"}, {"capture_offset", "2000,0"}},
       AVERROR(EIO),
       0,
       0,
       "Invalid offset 2000,0 or size (none), aborting.\n"},
      {"video=0",
       {{"capture_flags", "checkbound"}, {"capture_offset", "1920,0"}, {"video_size", "10x10"}},
       AVERROR(EIO),
       0,
       0,
       "Invalid offset 1920,0 or size 10x10, aborting.\n"},
      {"video=4194303",
       {},
       AVERROR(EIO),
       0,
       0,
       "Could not get window DC: GetDC() or GetWindowDC() error 3.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + (c.options.empty() ? "" : c.options.begin()->second));
    LogCatcher log;
    CaptureInput in;
    EXPECT_EQ(in.Open(c.name, c.options), c.ret);
    if (c.ret == 0) {
      EXPECT_EQ(in.ctx()->width, c.width);
      EXPECT_EQ(in.ctx()->height, c.height);
      EXPECT_EQ(in.ctx()->bmp_size, c.width * c.height * 4);
    } else {
      EXPECT_TRUE(log.Contains(AV_LOG_ERROR, c.error));
    }
  }
  EXPECT_EQ(platform::ScreenSource::LiveConnections(), 0) << "a failed open leaves nothing behind";
}

TEST_F(ScreenCapture, OffScreenPartsAreBlack) {
  CaptureInput in;
  ASSERT_EQ(
      in.Open("video=0", {{"capture_flags", "0"}, {"capture_offset", "1900,1070"}, {"video_size", "40x20"}}),
      0);
  Packet p;
  ASSERT_GT(in.ReadBlocking(p.pkt), 0);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      const uint32_t expected = (x < 20 && y < 10) ? PatternAt(1900 + x, 1070 + y) : 0;
      ASSERT_EQ(FramePixel(p.pkt->data, 40, x, y), expected) << x << "," << y;
    }
  }
}

// Shared-memory segments this process made that still exist.
int OwnShmSegments() {
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line);  // the header
  int n = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long key = 0, id = 0, perms = 0, size = 0, cpid = 0;
    fields >> key >> id >> perms >> size >> cpid;
    n += cpid == getpid();
  }
  return n;
}

bool AllOfColour(const AVPacket* pkt, int w, int h, uint32_t rgb) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (FramePixel(pkt->data, w, x, y) != rgb) return false;
    }
  }
  return true;
}

TEST_F(ScreenCapture, HeldPacketsKeepTheirPictureAndOutliveTheCapture) {
  const int segments_before = OwnShmSegments();
  const unsigned long red = screen_->ShowWindow(100, 100, 64, 64, 0xFF0000, true);
  auto in = std::make_unique<CaptureInput>();
  ASSERT_EQ(in->Open("video=0", {{"framerate", "60"},
                                 {"video_size", "64x64"},
                                 {"capture_offset", "100,100"},
                                 {"capture_flags", "0"}}),
            0);
  Packet held;
  ASSERT_GT(in->ReadBlocking(held.pkt), 0);
  ASSERT_TRUE(AllOfColour(held.pkt, 64, 64, 0xFF0000));
  // Frames go into pooled segments that the packets reference in place.
  EXPECT_GT(in->ctx()->state->frame_image->PoolSegments(), 0);

  // Later grabs, many more than there are segments, show another picture
  // and never write into the frame still held.
  const unsigned long green = screen_->ShowWindow(100, 100, 64, 64, 0x00FF00, true);
  Packet p;
  int green_frames = 0;
  for (int i = 0; i < 40; ++i) {
    ASSERT_GT(in->ReadBlocking(p.pkt), 0);
    green_frames += AllOfColour(p.pkt, 64, 64, 0x00FF00);
    av_packet_unref(p.pkt);
  }
  EXPECT_GT(green_frames, 30);
  EXPECT_TRUE(AllOfColour(held.pkt, 64, 64, 0xFF0000));

  // The capture closes while the packet is held; it stays readable, and
  // freeing it afterwards releases the last segment.
  in.reset();
  EXPECT_TRUE(AllOfColour(held.pkt, 64, 64, 0xFF0000));
  EXPECT_GT(OwnShmSegments(), segments_before);
  av_packet_unref(held.pkt);
  EXPECT_EQ(OwnShmSegments(), segments_before);
  screen_->Destroy(green);
  screen_->Destroy(red);
}

TEST_F(ScreenCapture, TimeStampsFollowTheFramePeriod) {
  CaptureInput in;
  ASSERT_EQ(in.Open("video=0", {{"framerate", "15"}, {"video_size", "320x240"}, {"capture_flags", "0"}}), 0);
  const double period = 1e6 / 15;
  std::vector<int64_t> pts;
  Packet p;
  while (pts.size() < 12) {
    ASSERT_GT(in.ReadBlocking(p.pkt), 0);
    pts.push_back(p.pkt->pts);
    av_packet_unref(p.pkt);
  }
  EXPECT_EQ(pts[0], 0);
  // The second frame follows the first at once; from then on the frames keep
  // to a grid of whole periods (a frame lost under load skips one point).
  EXPECT_LT(pts[1], period);
  for (size_t k = 2; k < pts.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    EXPECT_GT(pts[k], pts[k - 1]);
    const double since = static_cast<double>(pts[k] - pts[1]);
    const double off_grid = since - std::round(since / period) * period;
    EXPECT_LT(std::abs(off_grid), 30000.0);
  }
  const double mean = static_cast<double>(pts.back() - pts[1]) / static_cast<double>(pts.size() - 2);
  EXPECT_GT(mean, 0.9 * period);
  EXPECT_LT(mean, 1.6 * period);
}

TEST_F(ScreenCapture, PauseMakesNoFramesAndLeavesNoGap) {
  alignas(4) int32_t paused = 0;
  LogCatcher log;
  CaptureInput in;
  ASSERT_EQ(in.Open("video=0", {{"framerate", "30"},
                                {"video_size", "160x120"},
                                {"capture_flags", "0"},
                                {"pause_pointer", AddressOf(&paused)}}),
            0);
  Packet p;
  int64_t last = -1;
  for (int i = 0; i < 5; ++i) {
    ASSERT_GT(in.ReadBlocking(p.pkt), 0);
    last = p.pkt->pts;
    av_packet_unref(p.pkt);
  }
  store_flag(paused, 1);
  std::this_thread::sleep_for(100ms);  // the thread polls the flag every 10 ms
  in.format()->flags |= AVFMT_FLAG_NONBLOCK;
  while (in.Read(p.pkt) > 0) {
    last = p.pkt->pts;
    av_packet_unref(p.pkt);
  }
  std::this_thread::sleep_for(1500ms);
  log.Clear();
  EXPECT_EQ(in.Read(p.pkt), AVERROR(EAGAIN)) << "no frame while paused";
  EXPECT_TRUE(log.Contains(AV_LOG_DEBUG, "non-block, need read again\n"));

  store_flag(paused, 0);
  in.format()->flags &= ~AVFMT_FLAG_NONBLOCK;
  ASSERT_GT(in.ReadBlocking(p.pkt), 0);
  EXPECT_GT(p.pkt->pts, last);
  EXPECT_LT(p.pkt->pts - last, 500000) << "the paused 1.5 s must not show in the time line";
  bool lost_logged = false;
  for (const LogLine& l : log.Lines()) lost_logged |= l.text.rfind("We lost ", 0) == 0;
  EXPECT_TRUE(lost_logged);
}

TEST_F(ScreenCapture, ThePictureEndsWhereTheStopWasAskedFor) {
  // The stop is asked for, and handled 200 ms later, as by a busy reader.
  const int64_t period = 1000000 / 30;
  struct Case {
    const char* name;
    bool repeats;    // the reader repeats its last picture on an empty packet
    int64_t buffer;  // the real-time buffer; 0: no limit
  } cases[] = {
      // The drop rule takes no frame once the buffer is full, so the last
      // frame taken lies long before the stop, as with grabs slower than the
      // frame rate: repeated up to the stop where the reader can.
      {"frames held back, a reader that repeats", true, 100000},
      {"frames held back, a reader that cannot repeat", false, 100000},
      // Frames go on to the stop and past it: those after it leave the queue.
      {"frames past the stop", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureInput in;
    ASSERT_EQ(in.Open("video=0", {{"framerate", "30"}, {"video_size", "320x240"}, {"capture_flags", "0"}},
                      c.buffer),
              0);
    Packet p;
    ASSERT_GT(in.ReadBlocking(p.pkt), 0);  // starts the capture
    av_packet_unref(p.pkt);
    // Told once the capture runs, so that no change tracking begins: every
    // frame is taken whole, as on Windows, whose screen reports no changes.
    in.ctx()->repeat_unchanged = c.repeats ? 1 : 0;
    std::this_thread::sleep_for(1s);
    const int64_t stop = av_gettime_relative();
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(gdicapture_input_format().request_end(in.format(), stop), 0);
    const int64_t start = load_time(in.ctx()->time_start);
    int last_size = -1;
    int64_t newest = 0;
    while (in.Read(p.pkt) >= 0) {
      if (p.pkt->stream_index == in.ctx()->screen_st_idx) {
        last_size = p.pkt->size;
        newest = std::max(newest, p.pkt->pts);
      }
      av_packet_unref(p.pkt);
    }
    const int64_t picture_end = start + newest + period;
    EXPECT_LT(start + newest, stop) << "a frame from after the stop";
    // The picture ends where LastFrameTime says, which the sound follows.
    EXPECT_EQ(in.ctx()->state->ScreenThread->LastFrameTime() + period, picture_end);
    if (c.buffer != 0 && c.repeats) {
      EXPECT_EQ(last_size, 0) << "the last frame is repeated";
      EXPECT_EQ(picture_end, stop);
    } else if (c.buffer != 0) {
      EXPECT_GT(last_size, 0) << "an empty packet";
      EXPECT_LT(picture_end, stop - period);
    } else {
      // The last frame before the stop, repeated up to it when it is more
      // than half a period early.
      EXPECT_GE(picture_end, stop - period / 2);
    }
  }
}

TEST_F(ScreenCapture, ANeverReadingConsumerHoldsNoMoreThanTheLimit) {
  LogCatcher log;
  CaptureInput in;
  // 100000 x 10 bytes of buffer: three 320x240 frames and a bit.
  ASSERT_EQ(
      in.Open("video=0", {{"framerate", "60"}, {"video_size", "320x240"}, {"capture_flags", "0"}}, 100000),
      0);
  EXPECT_EQ(in.format()->max_picture_buffer, 1000000u);
  Packet p;
  ASSERT_GT(in.ReadBlocking(p.pkt), 0);  // starts the capture
  std::this_thread::sleep_for(1s);
  int64_t held = 0;
  {
    std::lock_guard lock(in.ctx()->state->mutex());
    held = in.ctx()->curbufsize;
  }
  EXPECT_LE(held, 1000000 + 320 * 240 * 4);
  EXPECT_GT(held, 0);
  int drops = 0;
  for (const LogLine& l : log.Lines()) drops += l.text.find("full! frame dropped!") != std::string::npos;
  EXPECT_GT(drops, 0);
}

TEST_F(ScreenCapture, PointerIsDrawnWhereItIsAndOnlyWhenAsked) {
  screen_->MovePointer(300, 200);
  int xhot = 0;
  int yhot = 0;
  int cw = 0;
  int ch = 0;
  std::vector<uint32_t> argb;
  screen_->PointerHotspot(&xhot, &yhot, &cw, &ch, &argb);
  int opaque = 0;
  for (uint32_t px : argb) opaque += (px >> 24) == 0xFF;
  ASSERT_GT(opaque, 0) << "the test needs a visible pointer";

  for (const std::string flags : {"cursor", "0"}) {
    SCOPED_TRACE("capture_flags " + flags);
    CaptureInput in;
    ASSERT_EQ(in.Open("video=0",
                      {{"video_size", "400x300"}, {"capture_offset", "100,50"}, {"capture_flags", flags}}),
              0);
    Packet p;
    ASSERT_GT(in.ReadBlocking(p.pkt), 0);
    // The picture's top-left is at the hotspot less its offset, in frame
    // coordinates: (300 - xhot - 100, 200 - yhot - 50).
    const int left = 300 - xhot - 100;
    const int top = 200 - yhot - 50;
    int drawn = 0;
    int untouched = 0;
    for (int y = 0; y < ch; ++y) {
      for (int x = 0; x < cw; ++x) {
        const uint32_t c = argb[static_cast<size_t>(y) * cw + x];
        const uint32_t got = FramePixel(p.pkt->data, 400, left + x, top + y);
        if ((c >> 24) == 0xFF) drawn += got == (c & 0xFFFFFF);
        if ((c >> 24) == 0) untouched += got == PatternAt(100 + left + x, 50 + top + y);
      }
    }
    int transparent = 0;
    for (uint32_t px : argb) transparent += (px >> 24) == 0;
    EXPECT_EQ(untouched, transparent);
    if (flags == "cursor") {
      EXPECT_EQ(drawn, opaque);
      EXPECT_EQ(in.ctx()->cursor, 1);
    } else {
      EXPECT_EQ(MismatchesAgainstPattern(p.pkt->data, 400, 300, 100, 50), 0);
    }
  }
  screen_->MovePointer(screen_->width() - 1, screen_->height() - 1);
}

TEST_F(ScreenCapture, AWindowByItsIdClientAreaOrWholeWindow) {
  const unsigned long win = screen_->ShowWindow(300, 200, 400, 300, 0x00FF00, false);
  Display* d = screen_->display();
  const unsigned long frame = platform::FrameOfWindow(d, win);
  ASSERT_NE(frame, win) << "the window manager frames the window";
  platform::ScreenRect client_rect;
  platform::ScreenRect frame_rect;
  ASSERT_TRUE(platform::WindowRectOnScreen(d, win, false, &client_rect));
  ASSERT_TRUE(platform::WindowRectOnScreen(d, frame, true, &frame_rect));

  const std::string name = "video=" + std::to_string(win);
  {
    CaptureInput in;
    ASSERT_EQ(in.Open(name, {{"capture_flags", "client"}}), 0);
    EXPECT_EQ(in.ctx()->width, 400);
    EXPECT_EQ(in.ctx()->height, 300);
    Packet p;
    ASSERT_GT(in.ReadBlocking(p.pkt), 0);
    int green = 0;
    for (int i = 0; i < 400 * 300; ++i) green += FramePixel(p.pkt->data, 400, i % 400, i / 400) == 0x00FF00;
    EXPECT_EQ(green, 400 * 300);
  }
  {
    CaptureInput in;
    ASSERT_EQ(in.Open(name, {{"capture_flags", "0"}}), 0);
    EXPECT_EQ(in.ctx()->width, frame_rect.width);
    EXPECT_EQ(in.ctx()->height, frame_rect.height);
    EXPECT_GT(frame_rect.width * frame_rect.height, 400 * 300);
    Packet p;
    ASSERT_GT(in.ReadBlocking(p.pkt), 0);
    // The client area sits inside the frame where the window manager put it.
    const int cx = client_rect.x - frame_rect.x;
    const int cy = client_rect.y - frame_rect.y;
    EXPECT_EQ(FramePixel(p.pkt->data, frame_rect.width, cx, cy), 0x00FF00u);
    EXPECT_EQ(FramePixel(p.pkt->data, frame_rect.width, cx + 399, cy + 299), 0x00FF00u);
  }
  {
    // The frame window follows the captured window when it moves.
    CaptureInput in;
    ASSERT_EQ(in.Open(name, {{"capture_flags", "showframe+client"},
                             {"capture_offset", "10,10"},
                             {"video_size", "100x100"}}),
              0);
    ASSERT_NE(in.ctx()->state->FrameForm, nullptr);
    const unsigned long ring = in.ctx()->state->FrameForm->window().id();
    int rx = 0, ry = 0, rw = 0, rh = 0;
    // The ring is placed through the capture's own connection; this one sees
    // the move once the server has handled it.
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(screen_->Geometry(ring, &rx, &ry, &rw, &rh));
      if (rx == client_rect.x + 10 - 2 && ry == client_rect.y + 10 - 2) break;
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(rx, client_rect.x + 10 - 2);
    EXPECT_EQ(ry, client_rect.y + 10 - 2);
    EXPECT_EQ(rw, 104);
    EXPECT_EQ(rh, 104);
    screen_->Move(win, 500, 400);
    platform::ScreenRect moved;
    bool followed = false;
    for (int i = 0; i < 300 && !followed; ++i) {
      std::this_thread::sleep_for(10ms);
      ASSERT_TRUE(platform::WindowRectOnScreen(d, win, false, &moved));
      screen_->Geometry(ring, &rx, &ry, &rw, &rh);
      followed = moved.x != client_rect.x && rx == moved.x + 8 && ry == moved.y + 8;
    }
    EXPECT_TRUE(followed);
  }
  screen_->Destroy(win);
}

TEST_F(ScreenCapture, CloseRightAfterOpenAndErrorsAfterStop) {
  const int threads_before = CountEntries("/proc/self/task");
  {
    CaptureInput in;
    ASSERT_EQ(in.Open("video=0", {{"video_size", "64x64"}}), 0);
    EXPECT_GT(CountEntries("/proc/self/task"), threads_before);
  }
  EXPECT_EQ(CountEntries("/proc/self/task"), threads_before);

  // A capture that ended delivers no more packets: end of file, or its error.
  CaptureInput in;
  ASSERT_EQ(in.Open("video=0", {{"video_size", "64x64"}, {"capture_flags", "0"}}), 0);
  Packet p;
  ASSERT_GT(in.ReadBlocking(p.pkt), 0);
  store_flag(in.ctx()->Stopped, 1);
  EXPECT_EQ(in.Read(p.pkt), AVERROR_EOF);
  store_flag(in.ctx()->error, AVERROR(EIO));
  EXPECT_EQ(in.Read(p.pkt), AVERROR(EIO));
}

TEST_F(ScreenCapture, RepeatedOpenReadCloseLeavesNothingBehind) {
  // One cycle first, so that everything made once per process exists.
  {
    CaptureInput in;
    ASSERT_EQ(in.Open("video=0", {{"video_size", "160x120"}}), 0);
  }
  const int threads = CountEntries("/proc/self/task");
  const int fds = CountEntries("/proc/self/fd");
  const int windows = screen_->TopLevelWindowCount();
  for (int i = 0; i < 200; ++i) {
    CaptureInput in;
    ASSERT_EQ(in.Open("video=0", {{"video_size", "160x120"}, {"capture_offset", "10,10"}}), 0)
        << "cycle " << i;
    Packet p;
    ASSERT_GT(in.ReadBlocking(p.pkt), 0) << "cycle " << i;
  }
  EXPECT_EQ(CountEntries("/proc/self/task"), threads);
  EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
  EXPECT_EQ(screen_->TopLevelWindowCount(), windows);
  EXPECT_EQ(platform::ScreenSource::LiveConnections(), 0);
  EXPECT_EQ(platform::FrameWindow::LiveCount(), 0);
}

}  // namespace
}  // namespace quorvane::capture::testing
