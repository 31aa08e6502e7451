#pragma once
// The Windows build that the Wine tests run: scripts/wine-tests.sh names it
// in QUORVANE_WINDOWS_BUILD; without it those tests skip.

#include <cstdlib>
#include <string>

namespace quorvane::testing {

inline std::string WindowsBuild() {
  const char* dir = std::getenv("QUORVANE_WINDOWS_BUILD");
  return dir ? dir : "";
}

}  // namespace quorvane::testing

#define REQUIRE_WINDOWS_BUILD()                    \
  if (::quorvane::testing::WindowsBuild().empty()) \
  GTEST_SKIP() << "runs under Wine through scripts/wine-tests.sh"
