// Makes FFmpeg's lavfi input known before any test opens it.
#include <gtest/gtest.h>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/log.h>
}

namespace {
class LavfiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    avdevice_register_all();
    av_log_set_level(AV_LOG_ERROR);
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LavfiEnvironment);
}  // namespace
