/*
 * Checks the verb lookup, the monitor lookup against a fixed list, and record-option parsing,
 * where an empty text means success and any other is the error.
 */
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "platform/primary_screen.h"

TEST(CommandLine, KnowsItsVerbs) {
  EXPECT_TRUE(quorvane::app::IsCommandLineVerb("--version"));
  EXPECT_FALSE(quorvane::app::IsCommandLineVerb("--bogus"));
  EXPECT_FALSE(quorvane::app::IsCommandLineVerb(nullptr));
}

// --monitor NAME|INDEX: a name first, then a decimal index into the list.
TEST(CommandLine, MonitorChoice) {
  using quorvane::platform::FindMonitor;
  using quorvane::platform::Monitor;
  // The third monitor is named "1" but sits at index 2, so the choice "1" fits both a name and an
  // index.
  const std::vector<Monitor> monitors = {{"DP-1", 0, 0, 1920, 1080, true},
                                         {"HDMI-1", 1920, 0, 1280, 1024, false},
                                         {"1", 3200, 0, 800, 600, false}};
  const struct {
    const char* choice;
    int found;  // index in `monitors`, -1 for none
  } cases[] = {{"DP-1", 0}, {"HDMI-1", 1}, {"0", 0}, {"2", 2},     {"1", 2} /* the name wins */, {"3", -1},
               {"-1", -1},  {"1x", -1},    {"", -1}, {"dp-1", -1}, {"99999999999", -1}};
  for (const auto& c : cases) {
    const Monitor* m = FindMonitor(monitors, c.choice);
    // Subtracting pointers gives the index, so FindMonitor must return an element of this vector,
    // not a copy; null becomes -1.
    EXPECT_EQ(m ? m - monitors.data() : -1, c.found) << c.choice;
  }

  quorvane::app::RecordOptions options;
  EXPECT_EQ(quorvane::app::ParseRecordArgs({"--monitor", "HDMI-1"}, options), "");
  EXPECT_EQ(options.Monitor, "HDMI-1");
  EXPECT_NE(quorvane::app::ParseRecordArgs({"--monitor"}, options), "");
  EXPECT_NE(quorvane::app::ParseRecordArgs({"--monitor", ""}, options), "");
  // Starts from fresh options, so "HDMI-1" from the first call plays no part.
  quorvane::app::RecordOptions both;
  EXPECT_EQ(quorvane::app::ParseRecordArgs({"--monitor", "1", "--region", "0,0,64,64"}, both),
            "--monitor and --region cannot be used together");
}
