// The settings table: what each stored text loads as, and what a save writes
// back, for every key the main window and the watermark dialog keep.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "platform/profile_file.h"
#include "recording/settings.h"
#include "temp_folder.h"

namespace quorvane {
namespace {

using platform::ProfileFile;
using recording::MainWindowSettings;
using testing::ReadText;
using testing::TempFolder;
using testing::WriteText;

// Checks how the recording settings survive a trip through the ini file: a table row stores a text
// under [cfg] or leaves it out, loads the settings, compares the result, then saves them and
// compares what was written. kMainFields turns a loaded field back into text, so one expected
// string serves both the load and the save. Each row works in a TempFolder of its own, so nothing
// carries over to the next. The last test needs no file: it checks the functions that turn stored
// texts into a frame rate and list indexes.
constexpr char kVideosFolder[] = "/home/u/Videos";

// A loaded field as the text a save writes for it.
const std::map<std::string, std::function<std::string(const MainWindowSettings&)>> kMainFields = {
    {"from", [](const auto& s) { return std::to_string(s.CaptureMode); }},
    {"outext", [](const auto& s) { return s.OutputExt; }},
    {"videoChoseId", [](const auto& s) { return std::to_string(s.VideoDeviceIndex); }},
    {"AudioChoseId", [](const auto& s) { return std::to_string(s.AudioDeviceIndex); }},
    {"qingxidu", [](const auto& s) { return s.VideoBitrate; }},
    {"hotkey1", [](const auto& s) { return std::to_string(s.HotKey1); }},
    {"hotkey2", [](const auto& s) { return std::to_string(s.HotKey2); }},
    {"savedir", [](const auto& s) { return s.SaveDir; }},
    {"showcuor", [](const auto& s) { return std::string(s.ShowCursor ? "1" : "0"); }},
    {"hug", [](const auto& s) { return std::to_string(s.Hue); }},
    {"fps", [](const auto& s) { return s.FrameRate; }},
    {"systemsound", [](const auto& s) { return std::string(s.SystemSound ? "1" : "0"); }},
};

// Each row sets a single key and looks at that key alone; what the other fields load as is left to
// the first-run test. A new row needs its key in kMainFields as well.
TEST(Settings, StoredTextLoadsAndIsWrittenBack) {
  struct Case {
    std::string key;
    std::optional<std::string> stored;  // nullopt: the key is missing
    // The list sizes bound the stored index. With 2 cameras "1" is kept and "5" falls back to 0,
    // while with 0 cameras even "1" becomes -1.
    size_t cameras;                     // size of the video list
    size_t audio_entries;               // size of the audio list, "no sound" included
    std::string loaded;                 // the loaded value, as written back
  };
  const std::nullopt_t missing = std::nullopt;
  // Fallbacks differ by key. Of 3 audio entries "3" is out of range and gives 1, the first after
  // "no sound", but with a single entry only 0 is left to give. Hue is clamped instead of reset,
  // so "999" gives 360 and "-20" gives 0. Texts are matched exactly for bitrate and frame rate
  // ("500K" and "060" give the default), while "MP4" loads as "mp4", which is also the default.
  const Case cases[] = {
      {"from", missing, 0, 0, "0"},
      {"from", "1", 0, 0, "1"},
      {"from", "2", 0, 0, "2"},  // kept without a camera
      {"from", "7", 0, 0, "0"},
      {"from", "-1", 0, 0, "0"},
      {"from", "0x2", 0, 0, "2"},
      {"from", "one", 0, 0, "0"},
      {"outext", missing, 0, 0, "mp4"},
      {"outext", "avi", 0, 0, "avi"},
      {"outext", "wmv", 0, 0, "wmv"},
      {"outext", "MP4", 0, 0, "mp4"},
      {"outext", "mkv", 0, 0, "mp4"},
      {"videoChoseId", missing, 2, 0, "0"},
      {"videoChoseId", "1", 2, 0, "1"},
      {"videoChoseId", "5", 2, 0, "0"},
      {"videoChoseId", "-3", 2, 0, "0"},
      {"videoChoseId", "1", 0, 0, "-1"},
      {"videoChoseId", missing, 0, 0, "-1"},
      {"AudioChoseId", missing, 0, 2, "1"},
      {"AudioChoseId", missing, 0, 0, "-1"},
      {"AudioChoseId", "0", 0, 3, "0"},
      {"AudioChoseId", "2", 0, 3, "2"},
      {"AudioChoseId", "3", 0, 3, "1"},
      {"AudioChoseId", "-1", 0, 3, "1"},
      {"AudioChoseId", "5", 0, 1, "0"},
      {"AudioChoseId", "2", 0, 0, "-1"},
      {"qingxidu", missing, 0, 0, "1000k"},
      {"qingxidu", "500k", 0, 0, "500k"},
      {"qingxidu", "2000k", 0, 0, "2000k"},
      {"qingxidu", "1500k", 0, 0, "1000k"},
      {"qingxidu", "500K", 0, 0, "1000k"},
      {"hotkey1", missing, 0, 0, "32880"},
      {"hotkey1", "32885", 0, 0, "32885"},
      {"hotkey1", "-32656", 0, 0, "32880"},   // the low 16 bits of a negative value
      {"hotkey1", "0x18070", 0, 0, "32880"},  // bits above 16 dropped
      {"hotkey1", "junk", 0, 0, "32880"},
      {"hotkey2", missing, 0, 0, "32881"},
      {"hotkey2", "0", 0, 0, "0"},
      {"savedir", missing, 0, 0, kVideosFolder},
      {"savedir", "E:\\Rec", 0, 0, "E:\\Rec"},
      {"savedir", "/srv/录像/a b", 0, 0, "/srv/录像/a b"},
      {"savedir", "", 0, 0, ""},
      {"showcuor", missing, 0, 0, "1"},
      {"showcuor", "0", 0, 0, "0"},
      {"showcuor", "5", 0, 0, "1"},
      {"showcuor", "true", 0, 0, "1"},  // not an integer: the default
      {"hug", missing, 0, 0, "0"},
      {"hug", "180", 0, 0, "180"},
      {"hug", "-20", 0, 0, "0"},
      {"hug", "999", 0, 0, "360"},
      {"fps", missing, 0, 0, "15"},
      {"systemsound", missing, 0, 0, "0"},
      {"systemsound", "1", 0, 0, "1"},
      {"systemsound", "yes", 0, 0, "0"},
      {"fps", "60", 0, 0, "60"},
      {"fps", "1", 0, 0, "1"},
      {"fps", "120", 0, 0, "120"},
      {"fps", "25", 0, 0, "15"},
      {"fps", "", 0, 0, "15"},
      {"fps", "060", 0, 0, "15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " stored as " + (c.stored ? "'" + *c.stored + "'" : "nothing"));
    TempFolder dir;
    ProfileFile file(dir.File("rec.ini"));
    // The file is written after the ProfileFile is built, so the stored text must be picked up
    // later than construction. For a missing key the test writes no file at all.
    if (c.stored) WriteText(file.FileName(), "[cfg]\n" + c.key + "=" + *c.stored + "\n");

    // The folder passed last stands in only when savedir is missing; a stored empty savedir stays
    // empty.
    const MainWindowSettings loaded =
        recording::LoadMainWindowSettings(file, c.cameras, c.audio_entries, kVideosFolder);
    // at() throws for a key that kMainFields lacks, so a row with a mistyped key cannot pass
    // unnoticed.
    EXPECT_EQ(kMainFields.at(c.key)(loaded), c.loaded);

    // Saving goes to a second file, so the text read back can only come from the save and not from
    // the input.
    ProfileFile saved(dir.File("saved.ini"));
    recording::SaveMainWindowSettings(saved, loaded);
    // The "<missing>" default tells a key that was never written from one written empty, as the
    // row with an empty savedir expects.
    EXPECT_EQ(saved.ReadString("cfg", c.key, "<missing>"), c.loaded);
  }
}

// The whole saved file is compared here, so the order of the two keys counts, and both must be
// written even when the input had neither.
TEST(Settings, WatermarkKeysLoadAndAreWrittenBack) {
  struct Case {
    std::optional<std::string> mode, file;
    int32_t loaded_mode;
    std::string loaded_file;
  };
  // A missing, empty or non-numeric mode loads as 1, but a number out of range is kept: "5" loads
  // as 5 and is saved as 5.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 1, ""},
      {"0", "/home/u/logo.png", 0, "/home/u/logo.png"},
      {"2", "", 2, ""},
      {"5", std::nullopt, 5, ""},  // kept as stored; the dialog resets it
      {"abc", std::nullopt, 1, ""},
      {"", std::nullopt, 1, ""},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    ProfileFile file(dir.File("rec.ini"));
    std::string text = "[cfg]\n";
    if (c.mode) text += "shuiyingChose=" + *c.mode + "\n";
    if (c.file) text += "shuiyingFile=" + *c.file + "\n";
    WriteText(file.FileName(), text);

    const auto loaded = recording::LoadWatermarkSettings(file);
    EXPECT_EQ(loaded.WatermarkMode, c.loaded_mode) << text;
    EXPECT_EQ(loaded.WatermarkFile, c.loaded_file) << text;

    ProfileFile saved(dir.File("saved.ini"));
    recording::SaveWatermarkSettings(saved, loaded);
    EXPECT_EQ(ReadText(saved.FileName()), "[cfg]\nshuiyingChose=" + std::to_string(c.loaded_mode) +
                                              "\nshuiyingFile=" + c.loaded_file + "\n");
  }
  // Modes 0 to 2 pass through and the others become 0, not the 1 that a missing key loads as.
  const std::pair<int32_t, int32_t> modes[] = {{0, 0}, {1, 1}, {2, 2}, {5, 0}, {-1, 0}};
  for (const auto& [mode, normal] : modes) EXPECT_EQ(recording::NormalizeWatermarkMode(mode), normal);
}

// No file exists before the load, so the values are pure defaults for 1 camera and 3 audio
// entries: camera 0 and audio entry 1. A key added to the save, or moved in it, changes the
// expected text.
TEST(Settings, FirstRunWritesTheElevenKeysInOrderAndTheSystemSoundBeside) {
  TempFolder dir;
  ProfileFile file(dir.File("rec.ini"));
  const auto loaded = recording::LoadMainWindowSettings(file, 1, 3, kVideosFolder);
  recording::SaveMainWindowSettings(file, loaded);
  EXPECT_EQ(ReadText(file.FileName()),
            "[cfg]\nfrom=0\noutext=mp4\nvideoChoseId=0\nAudioChoseId=1\nqingxidu=1000k\n"
            "hotkey1=32880\nhotkey2=32881\nsavedir=/home/u/Videos\nshowcuor=1\nhug=0\nfps=15\n"
            "systemsound=0\n");
}

// The one reading of the stored choices that the main window and the
// command line share: a frame rate that is no whole number above 0 gives 30,
// and an unknown container or quality the default's button.
TEST(Settings, StoredChoicesAsTheWindowAndTheScreenCastTakeThem) {
  // The whole text has to be a number: "15x" gives 30, not 15. This fallback is separate from the
  // load, which replaces an unsupported stored rate with 15.
  const std::pair<const char*, int> rates[] = {{"15", 15}, {"60", 60},  {"0", 30},  {"-5", 30},
                                               {"", 30},   {"15x", 30}, {"abc", 30}};
  for (const auto& [text, fps] : rates) EXPECT_EQ(recording::FrameRateOf(text), fps) << text;
  const std::pair<const char*, size_t> containers[] = {
      {"mp4", 0}, {"avi", 1}, {"wmv", 2}, {"mkv", 0}, {"", 0}};
  for (const auto& [ext, index] : containers) EXPECT_EQ(recording::ContainerIndex(ext), index) << ext;
  // An unknown quality gives 1, the index of "1000k", whereas an unknown container gives 0, the
  // index of "mp4".
  const std::pair<const char*, size_t> qualities[] = {{"500k", 0}, {"1000k", 1}, {"2000k", 2}, {"750k", 1}};
  for (const auto& [bitrate, index] : qualities)
    EXPECT_EQ(recording::QualityIndex(bitrate), index) << bitrate;
}

}  // namespace
}  // namespace quorvane
