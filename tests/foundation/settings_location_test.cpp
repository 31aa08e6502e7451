// Where the program finds its Libs/ folder and keeps its settings: beside the
// executable for a build tree or a portable copy, PREFIX/lib/quorvane/ and the
// per-user XDG folder for an installed copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/pub.h"
#include "platform/linux/config_home.h"
#include "temp_folder.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

TEST(SettingsLocation, PortableBesideTheExecutableElseTheXdgFolder) {
  struct Case {
    const char* name;
    bool portable;
    std::string xdg, home, expected;
  };
  const Case cases[] = {
      {"portable", true, "/cfg", "/home/u", "/opt/q/quorvane.ini"},
      {"XDG_CONFIG_HOME set", false, "/cfg", "/home/u", "/cfg/quorvane/quorvane.ini"},
      {"XDG_CONFIG_HOME unset", false, "", "/home/u", "/home/u/.config/quorvane/quorvane.ini"},
      {"relative XDG_CONFIG_HOME is ignored", false, "cfg", "/home/u",
       "/home/u/.config/quorvane/quorvane.ini"},
      // No folder to go by: no file at the file system's root.
      {"no home and no XDG_CONFIG_HOME", false, "", "", ""},
      {"relative home", false, "", "home/u", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        app::SettingsPathOf("/opt/q/quorvane", c.portable, platform::ConfigHomeSettingsFolder(c.xdg, c.home)),
        c.expected)
        << c.name;
  }
}

// A prefix in a temporary folder: PREFIX/bin/ and, when asked, Libs/ beside
// the executable or in PREFIX/lib/quorvane/.
struct Layout {
  testing::TempFolder root;
  std::string bin;
  explicit Layout(const char* libs_at) {
    bin = root.File("bin") + "/";
    fs::create_directories(bin);
    if (std::string(libs_at) == "beside") fs::create_directories(bin + "Libs");
    if (std::string(libs_at) == "installed") fs::create_directories(root.File("lib/quorvane/Libs"));
  }
};

TEST(SettingsLocation, LibsBesideTheExecutableWinsThenTheInstalledFolder) {
  struct Case {
    const char* libs_at;
    const char* expected;  // relative to the prefix
    bool portable;
  };
  const Case cases[] = {
      {"beside", "bin/", true},
      {"installed", "lib/quorvane/", false},
      {"nowhere", "bin/", true},  // the missing watermark is then reported beside the executable
  };
  for (const auto& c : cases) {
    Layout layout(c.libs_at);
    const std::string dir = app::ProgramFilesDir(layout.bin, "../lib/quorvane/");
    EXPECT_EQ(dir, layout.root.File(c.expected)) << c.libs_at;
    EXPECT_EQ(app::RunsPortable(layout.bin, dir), c.portable) << c.libs_at;
  }
}

TEST(SettingsLocation, AReadOnlyFolderIsNotPortable) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root writes to read-only folders; the install test covers this as another user";
  Layout layout("beside");
  fs::permissions(layout.bin, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_FALSE(app::RunsPortable(layout.bin, layout.bin));
  fs::permissions(layout.bin, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
}  // namespace quorvane
