// The drop rule of the real-time buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/capture_fixture.h"
#include "capture/capture_steps.h"

namespace quorvane::capture::testing {
namespace {

struct FillCase {
  unsigned limit;       // max_picture_buffer
  int64_t held;         // curbufsize
  std::string dropped;  // for drop tests 1..8: 'x' dropped, '.' kept
  int percent;          // the fill the message names
  int frame = 0;        // bmp_size: the bytes of one frame
};

TEST(RealtimeBuffer, DropsByFillInTurn) {
  // Tests 1..8 use thresholds 75, 87, 100, 62, 75, 87, 100, 62.
  const std::vector<FillCase> cases = {
      {1000, 0, "........", 0},
      {1000, 619, "........", 61},
      {1000, 620, "...x...x", 62},
      {1000, 700, "...x...x", 70},
      {1000, 750, "x..xx..x", 75},
      {1000, 870, "xx.xxx.x", 87},
      {1000, 1000, "xxxxxxxx", 100},
      {1000, 1500, "xxxxxxxx", 150},
      // A limit of 0 is no limit.
      {0, 1 << 30, "........", 0},
      // A limit below three frames counts as three: one frame waiting is
      // no reason to drop the next (frames of 400 bytes: 1200).
      {1000, 400, "........", 33, 400},
      {1000, 800, "...x...x", 66, 400},
      {1000, 1200, "xxxxxxxx", 100, 400},
      // A larger limit stands, and no limit stays none.
      {1000, 750, "x..xx..x", 75, 100},
      {0, 1 << 30, "........", 0, 400},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit) + ", held " + std::to_string(c.held) + ", frame " +
                 std::to_string(c.frame));
    LogCatcher log;
    AVFormatContext* s = avformat_alloc_context();
    Tgdi_capture ctx{};
    s->priv_data = &ctx;
    ctx.s = s;
    s->max_picture_buffer = c.limit;
    ctx.curbufsize = c.held;
    ctx.bmp_size = c.frame;
    std::string dropped;
    for (int i = 0; i < 8; ++i) dropped += check_realtime_buffer(s) ? 'x' : '.';
    EXPECT_EQ(dropped, c.dropped);
    EXPECT_EQ(ctx.video_frame_num, 8u);
    const std::string message = "real-time buffer " + std::to_string(c.percent) + "% full! frame dropped!\n";
    int drops = 0;
    for (char ch : c.dropped) drops += ch == 'x';
    EXPECT_EQ(log.Count(message), drops);
    EXPECT_EQ(static_cast<int>(log.Lines().size()), drops);
    s->priv_data = nullptr;
    avformat_free_context(s);
  }
}

}  // namespace
}  // namespace quorvane::capture::testing
