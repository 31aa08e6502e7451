// The user's videos folder from the XDG user-dirs file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/user_dirs.h"
#include "platform/videos_folder.h"
#include "temp_folder.h"

namespace quorvane {
namespace {

// Checks how the videos folder is found, first through ResolveVideosFolder, which takes the file's
// text and the home folder as plain strings, then through GetSpecialFolderPath, which depends on
// HOME and XDG_CONFIG_HOME. An entry that cannot be used gives the Videos folder under home.
TEST(SpecialFolders, VideosFolderFromUserDirs) {
  struct Case {
    const char* name;
    std::string text, home, expected;
  };
  // Trailing slashes are dropped from the result and from home, so "/home/u/" with "$HOME/V" gives
  // "/home/u/V". Without a home there is no fallback and the result is empty, though an absolute
  // entry still works. The garbage row passes its length, 5, because the text starts with a NUL
  // that would otherwise end it at once.
  const Case cases[] = {
      {"home relative", "XDG_VIDEOS_DIR=\"$HOME/Movies\"\n", "/home/u", "/home/u/Movies"},
      {"absolute", "# c\nXDG_VIDEOS_DIR=\"/srv/video/\"\n", "/home/u", "/srv/video"},
      {"escaped quote", "XDG_VIDEOS_DIR=\"$HOME/a\\\"b\"", "/home/u", "/home/u/a\"b"},
      {"last one wins", "XDG_VIDEOS_DIR=\"/a\"\nXDG_VIDEOS_DIR=\"/b\"\n", "/h", "/b"},
      {"other keys only", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/home/u", "/home/u/Videos"},
      {"relative path is unusable", "XDG_VIDEOS_DIR=\"Videos2\"\n", "/home/u", "/home/u/Videos"},
      {"unquoted is unusable", "XDG_VIDEOS_DIR=$HOME/V\n", "/home/u", "/home/u/Videos"},
      {"unterminated quote", "XDG_VIDEOS_DIR=\"$HOME/V\n", "/home/u", "/home/u/Videos"},
      {"$HOMEX is not $HOME", "XDG_VIDEOS_DIR=\"$HOMEX/V\"\n", "/home/u", "/home/u/Videos"},
      {"empty file", "", "/home/u/", "/home/u/Videos"},
      {"home with a trailing slash", "XDG_VIDEOS_DIR=\"$HOME/V\"", "/home/u/", "/home/u/V"},
      {"no home", "", "", ""},
      {"no home, absolute path", "XDG_VIDEOS_DIR=\"/v\"", "", "/v"},
      {"garbage", std::string("\0\xFF=\"\n", 5), "/h", "/h/Videos"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ResolveVideosFolder(c.text, c.home), c.expected) << c.name;
  }
}

TEST(SpecialFolders, ReadsTheUserDirsFileOfTheConfigFolder) {
  testing::TempFolder dir;
  // Both variables are saved as copies before setenv changes them, since the environment is shared
  // with the other tests of the process.
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* saved_config = std::getenv("XDG_CONFIG_HOME");
  const std::string saved_config_text = saved_config ? saved_config : "";

  ::setenv("HOME", "/home/tester", 1);
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  // The entry names $HOME, so the expected path proves that both variables are used: one to find
  // the file, the other to expand it.
  testing::WriteText(dir.File("user-dirs.dirs"), "XDG_VIDEOS_DIR=\"$HOME/录像\"\n");
  EXPECT_EQ(platform::GetSpecialFolderPath(platform::CSIDL_MYVIDEO), "/home/tester/录像");
  EXPECT_EQ(platform::GetSpecialFolderPath(0x05), "");  // not a folder we know

  ::setenv("XDG_CONFIG_HOME", dir.File("nothing-here").c_str(), 1);
  // With the config folder pointing at a path that does not exist, the answer falls back to Videos
  // under HOME. It also shows that the earlier result is not remembered.
  EXPECT_EQ(platform::GetSpecialFolderPath(platform::CSIDL_MYVIDEO), "/home/tester/Videos");

  ::setenv("HOME", saved_home.c_str(), 1);
  // An unset variable is unset again rather than left as an empty string.
  if (saved_config) {
    ::setenv("XDG_CONFIG_HOME", saved_config_text.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace quorvane
