// The sound level bar: it rises with the test desktop's tone while shown,
// stays empty without a device, and holds no stream while hidden.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <optional>

#include "platform/sound_sources.h"
#include "ui/level_meter.h"
#include "ui_test_support.h"

namespace quorvane::ui::test {
namespace {

std::optional<uint32_t> SineIndex() {
  const auto sources = platform::ListSoundSources();
  if (!sources) return std::nullopt;
  for (size_t i = 0; i < sources->size(); ++i)
    if ((*sources)[i].name == "sine") return static_cast<uint32_t>(i);
  return std::nullopt;
}

// The highest level the bar shows over `ms`.
float HighestOver(const LevelMeter& meter, int ms) {
  float most = 0;
  for (int t = 0; t < ms; t += 40) {
    QTest::qWait(40);
    most = std::max(most, meter.level());
  }
  return most;
}

TEST(LevelMeter, FollowsTheToneOnlyWhileShown) {
  EnsureApplication();
  const auto sine = SineIndex();
  ASSERT_TRUE(sine.has_value());
  LevelMeter meter;
  meter.resize(6, 21);
  meter.SetDevice(sine);
  EXPECT_FALSE(meter.streamOpen()) << "not shown yet";
  meter.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&meter));
  EXPECT_TRUE(meter.streamOpen());
  EXPECT_GT(HighestOver(meter, 1000), 0.1f);
  meter.hide();
  EXPECT_FALSE(meter.streamOpen()) << "hidden";
  EXPECT_EQ(meter.level(), 0.0f);
  meter.show();
  EXPECT_TRUE(meter.streamOpen());
  meter.SetDevice(std::nullopt);
  EXPECT_FALSE(meter.streamOpen());
  EXPECT_EQ(HighestOver(meter, 400), 0.0f) << "no device";
}

}  // namespace
}  // namespace quorvane::ui::test
