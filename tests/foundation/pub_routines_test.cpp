// The small routines of the module pub, the settings-file path rule and the
// device lists built from friendly names.
#include <gtest/gtest.h>

#include <climits>

#include "app/pub.h"
#include "recording/device_lists.h"
#include "recording/pub_utils.h"

namespace quorvane {
namespace {

using recording::kNoSoundEntry;

TEST(PubRoutines, TrimChar) {
  struct Case {
    std::string text;
    char ch;
    std::string expected;
  };
  // Whole runs go from both ends, so a text made only of the character becomes empty. The last
  // case has multi-byte UTF-8 letters, whose bytes are all above 0x7F and cannot match a slash.
  const Case cases[] = {
      {"\\\\Videos\\\\", '\\', "Videos"},
      {"\\\\\\", '\\', ""},
      {"", '\\', ""},
      {"D:\\Rec\\Sub\\", '\\', "D:\\Rec\\Sub"},  // inner ones stay
      {"Videos", '\\', "Videos"},
      {"/home/u/视频/", '/', "home/u/视频"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recording::TrimChar(c.text, c.ch), c.expected) << "text: " << c.text;
  }
}

TEST(PubRoutines, PadTwoDigits) {
  // Two is a minimum width: 123 is not cut, and -5 already fills it with its sign.
  const std::pair<int64_t, std::string> cases[] = {
      {0, "00"}, {7, "07"}, {59, "59"}, {123, "123"}, {-5, "-5"}};
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(recording::PadTwoDigits(value), expected) << value;
  }
}

TEST(PubRoutines, GcdUsesTheSignedRemainder) {
  struct Case {
    int32_t a, b, expected;
  };
  // Remainders take the sign of the dividend, so the result can be negative: for 4 and -6 they run
  // 4, -2, 0 and leave -2. Two zeros give 0, which callers must not divide by.
  const Case cases[] = {
      {1920, 1080, 120},     {0, 0, 0},         {5, 0, 5},   {0, 5, 5},
      {1080, 1920, 120},     {-4, 6, 2},        {4, -6, -2}, {7, 13, 1},
      {INT_MIN, 0, INT_MIN}, {INT_MIN, -1, -1},  // 32-bit INT_MIN % -1 would trap
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recording::Gcd(c.a, c.b), c.expected) << c.a << ", " << c.b;
  }
}

TEST(PubRoutines, SettingsFileAndProgramFolderFollowTheExecutable) {
  struct Case {
    std::string exe, ini, dir;
  };
  // Only the last extension is replaced, so rec.tar.gz becomes rec.tar.ini, and a dot in a folder
  // name does not count. A name that starts with its only dot is all extension and leaves just
  // .ini. The folder keeps its final slash, so a file name can be appended directly.
  const Case cases[] = {
      {"/a.b/rec", "/a.b/rec.ini", "/a.b/"},
      {"/x/rec.exe", "/x/rec.ini", "/x/"},
      {"/opt/quorvane/bin/quorvane", "/opt/quorvane/bin/quorvane.ini", "/opt/quorvane/bin/"},
      {"/x/rec.tar.gz", "/x/rec.tar.ini", "/x/"},
      {"/x/.hidden", "/x/.ini", "/x/"},
      // The Windows program without a console shares the console program's file.
      {"C:/Q/quorvanew.exe", "C:/Q/quorvane.ini", "C:/Q/"},
      {"C:/Q/QuorvaneW.EXE", "C:/Q/quorvane.ini", "C:/Q/"},
      {"C:/Q/quorvane.exe", "C:/Q/quorvane.ini", "C:/Q/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::IniPathOf(c.exe), c.ini) << c.exe;
    EXPECT_EQ(app::AppDirOf(c.exe), c.dir) << c.exe;
  }
}

TEST(DeviceLists, EntriesPrefixesAndStartingIndexes) {
  using List = std::vector<std::string>;
  struct Case {
    const char* name;
    List cameras, microphones;
    List video, audio;
    int32_t video_index, audio_index;
  };
  // The no-sound entry leads the audio list only when there is a microphone, and the starting
  // index 1 then skips it to the first real device. An empty list starts at -1.
  const Case cases[] = {
      {"nothing", {}, {}, {}, {}, -1, -1},
      {"one of each", {"Cam"}, {"Mic"}, {"video=Cam"}, {kNoSoundEntry, "audio=Mic"}, 0, 1},
      {"two of each, equal names kept",
       {"Cam A", "Cam A"},
       {"Mic", "Monitor of Null Output"},
       {"video=Cam A", "video=Cam A"},
       {kNoSoundEntry, "audio=Mic", "audio=Monitor of Null Output"},
       0,
       1},
      {"cameras only", {"Cam", "Cam 2"}, {}, {"video=Cam", "video=Cam 2"}, {}, 0, -1},
      {"sound only", {}, {"Mic"}, {}, {kNoSoundEntry, "audio=Mic"}, -1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lists = recording::BuildDeviceLists(c.cameras, c.microphones);
    EXPECT_EQ(lists.VideoDevices, c.video);
    EXPECT_EQ(lists.AudioDevices, c.audio);
    EXPECT_EQ(lists.VideoDeviceIndex, c.video_index);
    EXPECT_EQ(lists.AudioDeviceIndex, c.audio_index);
  }
}

// The camera `record --camera` means: an index of digits first, else a name
// as listed, with or without its "video=".
TEST(DeviceLists, FindsACameraByIndexOrName) {
  const std::vector<std::string> cameras = {"video=USB Camera: HD", "video=3", "video=USB Camera: HD"};
  // Digits are tried as an index and never fall back to a name, so 3 fails in a list of three.
  // Names must match whole and in the same case. Of two equal names the second can be reached only
  // by its index, 2. The long number exceeds 64 bits and must fail, not wrap round to some valid
  // index.
  const std::pair<std::string, int32_t> cases[] = {
      {"0", 0},
      {"2", 2},
      {"3", -1} /* an index, though a camera has that name */,
      {"USB Camera: HD", 0} /* the first of equal names */,
      {"video=USB Camera: HD", 0},
      {"usb camera: hd", -1},
      {"USB Camera", -1},
      {"", -1},
      {"-1", -1},
      {"99999999999999999999", -1},
  };
  for (const auto& [text, index] : cases) {
    EXPECT_EQ(recording::FindVideoDevice(cameras, text), index) << text;
  }
  // With no cameras even index 0 is out of range.
  EXPECT_EQ(recording::FindVideoDevice({}, "0"), -1);
}

}  // namespace
}  // namespace quorvane
