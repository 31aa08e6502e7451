#include <gtest/gtest.h>

#include "app/command_line.h"

TEST(CommandLine, KnowsItsVerbs) {
  EXPECT_TRUE(quorvane::app::IsCommandLineVerb("--version"));
  EXPECT_FALSE(quorvane::app::IsCommandLineVerb("--bogus"));
  EXPECT_FALSE(quorvane::app::IsCommandLineVerb(nullptr));
}
