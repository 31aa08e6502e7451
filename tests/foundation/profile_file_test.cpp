// The settings file: reading integers and texts, updating a file in place
// without disturbing what else it holds, and files that cannot be read or
// written.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/profile_file.h"
#include "temp_folder.h"

namespace quorvane {
namespace {

using platform::ProfileFile;
using platform::ProfileWriteError;
using testing::ReadText;
using testing::TempFolder;
using testing::WriteText;

TEST(ProfileFile, ReadsIntegersInDecimalAndHexadecimal) {
  struct Case {
    std::string stored;
    // No case stores -777, so a fallback cannot be mistaken for a parsed number.
    int32_t expected;  // the default is -777
  };
  // Hexadecimal may use all 32 bits and wraps to signed, so 0xFFFFFFFF is -1, while decimal must
  // fit the signed range and 2147483648 falls back. A sign goes before the prefix: -$10 is -16,
  // but 0x-1 is rejected. Text after the digits rejects the whole value; blanks around it do not.
  const Case cases[] = {
      {"42", 42},
      {"-3", -3},
      {"+5", 5},
      {"0x1F", 31},
      {"0XfF", 255},
      {"$FF", 255},
      {"-$10", -16},
      {"  7  ", 7},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"0xFFFFFFFF", -1},
      {"2147483648", -777},
      {"0x100000000", -777},
      {"25abc", -777},
      {"", -777},
      {"0x", -777},
      {"$", -777},
      {"1.5", -777},
      {"MP4", -777},
      {"- 1", -777},
      {"0x-1", -777},
  };
  TempFolder dir;
  ProfileFile file(dir.File("a.ini"));
  for (const auto& c : cases) {
    // The file changes under the same object in every round, so each read has to see the current
    // contents and not a remembered copy.
    WriteText(file.FileName(), "[cfg]\nvalue=" + c.stored + "\n");
    EXPECT_EQ(file.ReadInteger("cfg", "value", -777), c.expected) << "stored: '" << c.stored << "'";
  }
}

TEST(ProfileFile, MissingFileSectionOrKeyGivesTheDefault) {
  TempFolder dir;
  ProfileFile missing(dir.File("none.ini"));
  EXPECT_EQ(missing.ReadString("cfg", "outext", "mp4"), "mp4");
  EXPECT_EQ(missing.ReadInteger("cfg", "from", 3), 3);
  EXPECT_TRUE(missing.ReadBool("cfg", "showcuor", true));

  ProfileFile other(dir.File("other.ini"));
  // The first line belongs to no section, and from stands only under another one, so neither may
  // answer a lookup in cfg.
  WriteText(other.FileName(), "outext=avi\n[other]\nfrom=1\n[cfg]\nfps=30\n");
  EXPECT_EQ(other.ReadString("cfg", "outext", "mp4"), "mp4");  // before any section
  EXPECT_EQ(other.ReadInteger("cfg", "from", 0), 0);           // another section's key
  EXPECT_EQ(other.ReadString("cfg", "fps", "15"), "30");
  EXPECT_EQ(other.ReadString("nope", "fps", "15"), "15");
}

TEST(ProfileFile, ToleratesOddContent) {
  struct Case {
    const char* name;
    std::string content;
    std::string expected_fps;  // default "15"
  };
  // 1 << 20 is 1048576 characters, enough to show up a line buffer of modest fixed size.
  const std::string long_line(1 << 20, 'x');
  // The first case passes its length, 15, because the text contains zero bytes that would
  // otherwise end it. Values come back byte for byte, even where they are not valid UTF-8, as with
  // C3 28. Section and key names match in any case and without the blanks around them, and a
  // missing closing bracket is accepted.
  const Case cases[] = {
      {"garbage bytes", std::string("\xFF\xFE\0\x01[cfg\x80]\n\0=\x9F\n", 15) + "[cfg]\nfps=60\n", "60"},
      {"bytes inside the value", "[cfg]\nfps=6\xC3\x28\n", "6\xC3\x28"},
      {"very long lines", "[cfg]\n" + long_line + "\nkey" + long_line + "=1\nfps=20\n", "20"},
      {"a very long value", "[cfg]\nfps=" + long_line + "\n", long_line},
      {"duplicate keys, first wins", "[cfg]\nfps=30\nfps=60\n", "30"},
      {"duplicate sections, first wins", "[cfg]\nfps=30\n[cfg]\nfps=60\n", "30"},
      {"windows line breaks", "[cfg]\r\nfps=45\r\n", "45"},
      {"no final line break", "[cfg]\nfps=90", "90"},
      {"blanks around names and values", "  [ cfg ]  \n  fps  =  120  \n", "120"},
      {"names in other case", "[CFG]\nFPS=5\n", "5"},
      {"byte-order mark", "\xEF\xBB\xBF[cfg]\nfps=10\n", "10"},
      {"comment line", "[cfg]\n;fps=1\nfps=5\n", "5"},
      {"no section at all", "fps=60\n", "15"},
      {"empty file", "", "15"},
      {"section without closing bracket", "[cfg\nfps=60\n", "60"},
  };
  TempFolder dir;
  ProfileFile file(dir.File("odd.ini"));
  for (const auto& c : cases) {
    WriteText(file.FileName(), c.content);
    EXPECT_EQ(file.ReadString("cfg", "fps", "15"), c.expected_fps) << c.name;
  }
}

TEST(ProfileFile, WritesUpdateOneLineAndKeepTheRest) {
  struct Case {
    const char* name;
    // Differs from an empty string, which would create an empty file first.
    std::optional<std::string> before;  // nullopt: no file
    std::string section, key, value;
    std::string after;
  };
  // A new key goes after the last line in its section that is not blank, so the empty line before
  // the next section stays in place. A last line without a break gets one before a section is
  // added, and new lines take the file's own kind of break. With duplicates the first is changed,
  // the same one that reading returns. A value is cut at its first line break, so the text after
  // it cannot become a section or key.
  const Case cases[] = {
      {"new file", std::nullopt, "cfg", "from", "1", "[cfg]\nfrom=1\n"},
      {"replaces the value", "; my settings\n[cfg]\nfrom=2\noutext=avi\n\n[other]\nfrom=9\n", "cfg", "from",
       "0", "; my settings\n[cfg]\nfrom=0\noutext=avi\n\n[other]\nfrom=9\n"},
      {"adds at the end of its section", "[cfg]\nfrom=2\n\n[other]\nx=y\n", "cfg", "fps", "30",
       "[cfg]\nfrom=2\nfps=30\n\n[other]\nx=y\n"},
      {"adds the section", "[other]\nx=y", "cfg", "fps", "30", "[other]\nx=y\n[cfg]\nfps=30\n"},
      {"updates the first of duplicates", "[cfg]\nfps=30\nfps=60\n", "cfg", "fps", "5",
       "[cfg]\nfps=5\nfps=60\n"},
      {"keeps windows line breaks", "[cfg]\r\nfrom=2\r\n", "cfg", "outext", "wmv",
       "[cfg]\r\nfrom=2\r\noutext=wmv\r\n"},
      {"keeps other bytes", "\xFF\xFE junk\n[cfg]\nfrom=2\n", "cfg", "from", "1",
       "\xFF\xFE junk\n[cfg]\nfrom=1\n"},
      {"empty value", "[cfg]\nshuiyingFile=/a.png\n", "cfg", "shuiyingFile", "", "[cfg]\nshuiyingFile=\n"},
      {"a line break cannot start new keys", std::nullopt, "cfg", "savedir", "/tmp/x\n[cfg]\nfrom=2",
       "[cfg]\nsavedir=/tmp/x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    ProfileFile file(dir.File("w.ini"));
    if (c.before) WriteText(file.FileName(), *c.before);
    file.WriteString(c.section, c.key, c.value);
    // The whole file is compared, so a change to any byte outside the written line fails too.
    EXPECT_EQ(ReadText(file.FileName()), c.after);
    // Only the settings file is left in the folder: no temporary files.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
        1);
  }
}

// Booleans are stored as 1 and 0, and later keys join the section that the first write created.
TEST(ProfileFile, WritesIntegersAndBooleansAsTheyAreRead) {
  TempFolder dir;
  ProfileFile file(dir.File("n.ini"));
  file.WriteInteger("cfg", "a", -1);
  file.WriteInteger("cfg", "b", 65535);
  file.WriteBool("cfg", "c", true);
  file.WriteBool("cfg", "d", false);
  EXPECT_EQ(ReadText(file.FileName()), "[cfg]\na=-1\nb=65535\nc=1\nd=0\n");
  // Each default here differs from what was stored, so a read that quietly fell back would fail.
  EXPECT_EQ(file.ReadInteger("cfg", "a", 0), -1);
  EXPECT_TRUE(file.ReadBool("cfg", "c", false));
  EXPECT_FALSE(file.ReadBool("cfg", "d", true));
}

TEST(ProfileFile, UnwritableFileRaisesTheWriteError) {
  TempFolder dir;
  WriteText(dir.File("plain"), "not a folder");
  std::filesystem::create_directory(dir.File("folder.ini"));
  // Three ways for a write to fail that do not depend on permissions, so they also hold when the
  // tests run as root.
  const std::string paths[] = {
      dir.File("plain") + "/rec.ini",  // its folder is a regular file
      dir.File("folder.ini"),          // the file is a folder
      dir.File("missing/rec.ini"),     // its folder does not exist
  };
  for (const auto& path : paths) {
    ProfileFile file(path);
    // Reading such a file quietly gives defaults.
    EXPECT_EQ(file.ReadInteger("cfg", "from", 4), 4) << path;
    // Caught by hand so that the message can be compared, since it must name the path. ADD_FAILURE
    // does not end the test, and the remaining paths are still tried.
    try {
      file.WriteInteger("cfg", "from", 1);
      ADD_FAILURE() << "no error for " << path;
    } catch (const ProfileWriteError& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
  }
  // A failed write must leave what stood in its way as it was, neither replacing the folder nor
  // touching the plain file.
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder.ini")));
  EXPECT_EQ(ReadText(dir.File("plain")), "not a folder");
}

// A new file put in place under the link's own name would replace the link and leave real.ini with
// its old value, so the write has to reach the link's target.
TEST(ProfileFile, WritingThroughALinkUpdatesTheLinkedFile) {
  TempFolder dir;
  WriteText(dir.File("real.ini"), "[cfg]\nfrom=2\n");
  std::filesystem::create_symlink(dir.File("real.ini"), dir.File("link.ini"));
  ProfileFile file(dir.File("link.ini"));
  file.WriteInteger("cfg", "from", 1);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.ini")));
  EXPECT_EQ(ReadText(dir.File("real.ini")), "[cfg]\nfrom=1\n");
}

}  // namespace
}  // namespace quorvane
