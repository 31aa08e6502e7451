/*
 * Runs a table of command lines through SplitCommandLine, one test per row, and compares the whole
 * argument list, so a wrong count, order or character fails that row.
 */
#include <gtest/gtest.h>

#include "transcoder/ms_args.h"

using quorvane::transcoder::SplitCommandLine;
using Args = std::vector<std::string>;

struct SplitCase {
  const char* text;
  Args expected;
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, SplitsLikeTheCRunTime) {
  EXPECT_EQ(SplitCommandLine(GetParam().text), GetParam().expected) << GetParam().text;
}

// Three backslashes before a quote give one backslash and a literal quote, so a\\\"b becomes a\"b;
// backslashes with no quote after them stay as they are. Blank text gives no arguments at all,
// while a bare pair of quotes gives one empty argument.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLineTest,
    ::testing::Values(
        // The examples Microsoft documents for its run-time.
        SplitCase{R"("abc" d e)", {"abc", "d", "e"}},
        SplitCase{R"(a\\b d"e f"g h)", {R"(a\\b)", "de fg", "h"}},
        SplitCase{R"(a\\\"b c d)", {R"(a\"b)", "c", "d"}},
        SplitCase{R"(a\\\\"b c" d e)", {R"(a\\b c)", "d", "e"}}, SplitCase{R"(a"b"" c d)", {R"(ab" c d)"}},
        SplitCase{R"("a b c" d e)", {"a b c", "d", "e"}},
        SplitCase{R"("ab\"c" "\\" d)", {R"(ab"c)", R"(\)", "d"}},
        SplitCase{R"(a\\\b d"e f"g h)", {R"(a\\\b)", "de fg", "h"}},
        // What the recorder's own strings rely on.
        SplitCase{" -c:v libx264  -b:v 1000k", {"-c:v", "libx264", "-b:v", "1000k"}},
        SplitCase{"-vf \"movie=C\\\\:/P/w.png [wm]; [in] [wm] overlay=main_w-overlay_w-10:10 [out]\"",
                  {"-vf", "movie=C\\\\:/P/w.png [wm]; [in] [wm] overlay=main_w-overlay_w-10:10 [out]"}},
        SplitCase{"", {}}, SplitCase{"   \t ", {}}, SplitCase{R"("")", {""}},
        SplitCase{"tab\tsep\nnl", {"tab", "sep", "nl"}}));
