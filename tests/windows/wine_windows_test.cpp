// The windows of the Windows build (quorvanew.exe with quorvane-gui.dll), run
// under Wine in the test desktop and driven through the X server as a user
// would: Wine shows each Windows window as an X window, takes XTest's pointer
// and keys as the user's, and reads the X screen through GDI for the
// recording. Each test runs a portable copy of the program in a folder of its
// own, so its settings file is written there. scripts/wine-tests.sh runs these
// with the Windows build named by QUORVANE_WINDOWS_BUILD; elsewhere they skip.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "support/command_run.h"
#include "support/windows_build.h"
#include "transcoder/probe_util.h"

using quorvane::testing::DecodeErrors;
using quorvane::testing::Probe;
using quorvane::testing::Quote;
using quorvane::testing::ReadFile;
using quorvane::testing::RunCapture;
using quorvane::testing::TempDir;
using quorvane::testing::WindowsBuild;

namespace {

// The main window: its title bar and the client area under it.
constexpr int kMainWidth = 663;
constexpr int kMainHeight = 500;
constexpr int kTitleBarHeight = 35;
// Button centres in the main window.
constexpr int kRecordX = 512 + 33, kRecordY = kTitleBarHeight + 422 + 15;
constexpr int kStopX = 587 + 33, kStopY = kRecordY;
constexpr int kPreviewX = 436 + 33, kPreviewY = kRecordY;
// The title bar's close box, at its right end.
constexpr int kCloseX = kMainWidth - 15, kCloseY = kTitleBarHeight / 2;
// The capture choice "Area" in the main window.
constexpr int kAreaX = 8 + 129 + 8, kAreaY = kTitleBarHeight + 8 + 40 + 8;
// The settings button in the title bar, and the centres of the first two
// items of the menu it drops down: "Watermark…" and "About".
constexpr int kSettingsX = kMainWidth - 64 - 50, kSettingsY = kTitleBarHeight / 2;
constexpr int kMenuX = kMainWidth - 64 - 100 + 54;
constexpr int kWatermarkItemY = kTitleBarHeight + 11, kAboutItemY = kTitleBarHeight + 39;
// The dialogs' client areas, and in the watermark dialog the "Custom"
// choice and the picture's path box.
constexpr int kAboutWidth = 476, kAboutHeight = 244;
constexpr int kWatermarkWidth = 416, kWatermarkHeight = 133;
constexpr int kCustomX = 24 + 8, kCustomY = 62 + 8;
constexpr int kPathX = 29 + 120, kPathY = 88 + 10;
// The colour of the windows' background.
constexpr unsigned kWindowColour = 0xfce6ee;
// The countdown before a recording starts, in seconds.
constexpr int kCountdownSeconds = 5;

constexpr unsigned kBlue = 0x2050e0;

// A Linux path as Wine's Z: drive names it.
std::string WinePath(const std::string& path) {
  std::string out = "Z:" + path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

bool WaitUntil(const std::function<bool()>& done, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

::testing::AssertionResult ColourNear(unsigned rgb, unsigned expected, int tolerance = 24) {
  for (int shift : {16, 8, 0}) {
    const int got = static_cast<int>((rgb >> shift) & 0xff);
    const int want = static_cast<int>((expected >> shift) & 0xff);
    if (std::abs(got - want) > tolerance) {
      return ::testing::AssertionFailure() << std::hex << "colour " << rgb << ", wanted " << expected;
    }
  }
  return ::testing::AssertionSuccess();
}

// A copy of the Windows program (the executables, the windows' DLL and
// Libs\) in a folder of the test's. Portable: all in one folder, with
// settings there that record the whole screen without sound or watermark
// into videos/ of the test's folder. Installed: the executables in bin\ and
// Libs\ in lib\quorvane\, as an installation lays them out.
class PortableProgram {
 public:
  enum class Layout { Portable, Installed };
  explicit PortableProgram(const TempDir& dir, Layout layout = Layout::Portable)
      : app_(dir.File(layout == Layout::Portable ? "app" : "app/bin")), videos_(dir.File("videos")) {
    std::filesystem::create_directories(videos_);
    std::filesystem::create_directories(std::filesystem::path(app_).parent_path());
    std::filesystem::copy(WindowsBuild() + "/bin", app_, std::filesystem::copy_options::recursive);
    if (layout == Layout::Installed) {
      std::filesystem::create_directories(dir.File("app/lib/quorvane"));
      std::filesystem::rename(app_ + "/Libs", dir.File("app/lib/quorvane/Libs"));
      return;
    }
    std::ofstream ini(Settings(), std::ios::binary);
    ini << "[cfg]\r\nsavedir=" << WinePath(videos_) << "\r\nAudioChoseId=0\r\nshuiyingChose=1\r\n";
  }
  ~PortableProgram() { Stop(); }
  PortableProgram(const PortableProgram&) = delete;
  PortableProgram& operator=(const PortableProgram&) = delete;

  // Starts quorvanew.exe (the Start menu's program: no console).
  void Start() {
    const std::string script =
        "exec wine " + Quote(app_ + "/quorvanew.exe") + " >" + Quote(app_ + "/output.txt") + " 2>&1";
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
  }
  // Waits up to `seconds` for the program to end by itself; true when it did.
  bool WaitForExit(int seconds) {
    if (pid_ <= 0) return true;
    const bool ended = WaitUntil([this] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, seconds);
    if (ended) pid_ = 0;
    return ended;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  // The settings file beside the executables.
  std::string Settings() const { return app_ + "/quorvane.ini"; }
  // The recordings in videos/.
  std::vector<std::string> Videos() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(videos_))
      files.push_back(entry.path().string());
    return files;
  }

 private:
  std::string app_;
  std::string videos_;
  pid_t pid_ = 0;
};

// A shown X window with its place on the screen.
struct ShownWindow {
  Window id = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Windows come and go while a test walks the tree (a menu closing, Wine's
// own helper windows): a request on one that is gone fails that request
// alone, where Xlib's default handler would end the test program and leave
// the program under test running into the next test.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The test's own connection to the X server, with the few things the tests
// do through it.
class Desktop {
 public:
  Desktop() : display_(XOpenDisplay(nullptr)) { XSetErrorHandler(IgnoreXError); }
  ~Desktop() {
    if (display_) XCloseDisplay(display_);
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  bool ok() const { return display_ != nullptr; }
  Display* display() const { return display_; }

  // The shown window named `name` of the given size (any size for 0 x 0),
  // anywhere in the tree (the window manager's frames hold the managed ones).
  std::optional<ShownWindow> Find(const std::string& name, int width, int height) {
    return FindUnder(DefaultRootWindow(display_), name, width, height);
  }
  std::optional<ShownWindow> WaitFor(const std::string& name, int width, int height, int seconds) {
    std::optional<ShownWindow> found;
    WaitUntil([&] { return (found = Find(name, width, height)).has_value(); }, seconds);
    return found;
  }

  // The pixels of the screen's rectangle near `rgb`.
  int PixelsNear(unsigned rgb, int x, int y, int width, int height) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    int count = 0;
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        if (ColourNear(static_cast<unsigned>(XGetPixel(image, col, row) & 0xffffff), rgb)) ++count;
      }
    }
    XDestroyImage(image);
    return count;
  }

  // One pixel of the screen, as 0xRRGGBB.
  unsigned Pixel(int x, int y) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return static_cast<unsigned>(p & 0xffffff);
  }

  // With QUORVANE_SCREENSHOT_DIR set, the screen's rectangle saved there as
  // NAME.png (converted by ffmpeg from the raw pixels).
  void Screenshot(const std::string& name, int x, int y, int width, int height) {
    const char* dir = std::getenv("QUORVANE_SCREENSHOT_DIR");
    if (dir == nullptr) return;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return;
    std::string rgb;
    rgb.reserve(static_cast<size_t>(width) * height * 3);
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        const unsigned long p = XGetPixel(image, col, row);
        rgb += static_cast<char>((p >> 16) & 0xff);
        rgb += static_cast<char>((p >> 8) & 0xff);
        rgb += static_cast<char>(p & 0xff);
      }
    }
    XDestroyImage(image);
    TempDir raw;
    std::ofstream(raw.File("shot.rgb"), std::ios::binary) << rgb;
    RunCapture("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgb24 -s " + std::to_string(width) + "x" +
               std::to_string(height) + " -i " + Quote(raw.File("shot.rgb")) + " " +
               Quote(std::string(dir) + "/" + name + ".png"));
  }

  // A left click at (x, y). The pointer moves there in two steps first:
  // Wine gives a window the pointer on a move inside it.
  void Click(int x, int y, int settle_seconds = 0) {
    for (const int offset : {6, 0}) {
      XTestFakeMotionEvent(display_, DefaultScreen(display_), x + offset, y + offset, CurrentTime);
      Flush(200);
    }
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    Flush(150);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    Flush(300 + settle_seconds * 1000);
  }

  // A drag with the left button from (x0, y0) to (x1, y1), through a point
  // between them.
  void Drag(int x0, int y0, int x1, int y1) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x0, y0, CurrentTime);
    Flush(300);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    Flush(300);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), (x0 + x1) / 2, (y0 + y1) / 2, CurrentTime);
    Flush(300);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x1, y1, CurrentTime);
    Flush(500);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    Flush(300);
  }

  // A press and release of the key with this keysym name ("Escape"), with
  // `modifier` ("Alt_L") held around it when given.
  void Key(const char* keysym, const char* modifier = nullptr) {
    const KeyCode held = modifier ? XKeysymToKeycode(display_, XStringToKeysym(modifier)) : 0;
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
    if (held) XTestFakeKeyEvent(display_, held, True, CurrentTime);
    Flush(100);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    Flush(100);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    Flush(100);
    if (held) XTestFakeKeyEvent(display_, held, False, CurrentTime);
    Flush(300);
  }

  // Types `text` (ASCII) key by key, with Shift where the keyboard needs it.
  void Type(const std::string& text) {
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    for (const char c : text) {
      // A printable ASCII character's keysym is its own code.
      const auto sym = static_cast<KeySym>(static_cast<unsigned char>(c));
      const KeyCode code = XKeysymToKeycode(display_, sym);
      const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != sym;
      if (shifted) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
      XTestFakeKeyEvent(display_, code, True, CurrentTime);
      XTestFakeKeyEvent(display_, code, False, CurrentTime);
      if (shifted) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
      Flush(30);
    }
    Flush(300);
  }

  // Asks the window manager to move `window` (as a drag of its title would).
  void Move(Window window, int x, int y) {
    XMoveWindow(display_, window, x, y);
    Flush(1000);
  }

  // Asks the window manager to show and activate `window` (as a task bar
  // does for a minimised window).
  void Activate(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    Flush(500);
  }

 private:
  std::optional<ShownWindow> FindUnder(Window parent, const std::string& name, int width, int height) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, parent, &root, &up, &children, &count)) return std::nullopt;
    std::optional<ShownWindow> found;
    for (unsigned int i = count; i-- > 0 && !found;) {
      const Window w = children[i];
      XWindowAttributes a;
      if (!XGetWindowAttributes(display_, w, &a) || a.map_state != IsViewable) continue;
      char* title = nullptr;
      const bool named = XFetchName(display_, w, &title) && title != nullptr && name == title;
      if (title) XFree(title);
      if (named && ((a.width == width && a.height == height) || (width == 0 && height == 0))) {
        ShownWindow shown;
        shown.id = w;
        shown.width = a.width;
        shown.height = a.height;
        Window child = 0;
        XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &shown.x, &shown.y, &child);
        found = shown;
      } else {
        found = FindUnder(w, name, width, height);
      }
    }
    if (children) XFree(children);
    return found;
  }

  void Flush(int ms) {
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  Display* display_;
};

// A plain X window of one colour at a place of the screen, above the others
// and outside the window manager's hands, shown until the object goes.
class ColourWindow {
 public:
  ColourWindow(Display* display, unsigned rgb, int x, int y, int width, int height) : display_(display) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = rgb;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), x, y, width, height, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(display_, window_);
    XSync(display_, False);
  }
  ~ColourWindow() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
  }
  ColourWindow(const ColourWindow&) = delete;
  ColourWindow& operator=(const ColourWindow&) = delete;

 private:
  Display* display_;
  Window window_;
};

// One pixel (RGB) of a file's frame at `seconds`, as 0xRRGGBB (x and y even:
// the picture is 4:2:0).
unsigned FramePixel(const std::string& file, double seconds, int x, int y) {
  const std::string rgb = RunCapture("ffmpeg -nostdin -v error -ss " + std::to_string(seconds) + " -i " +
                                     Quote(file) + " -frames:v 1 -vf crop=2:2:" + std::to_string(x) + ":" +
                                     std::to_string(y) + " -f rawvideo -pix_fmt rgb24 -");
  if (rgb.size() < 3) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(rgb.data());
  return (static_cast<unsigned>(p[0]) << 16) | (static_cast<unsigned>(p[1]) << 8) | p[2];
}

// The recording that runs once the countdown is over: the main window
// brought back after three seconds and the recording stopped; the finished
// file in videos/, or empty when none came. `stop` ends it (by default a
// click on Stop).
std::string StopAfterThreeSeconds(Desktop& desktop, PortableProgram& program, const ShownWindow& main,
                                  const std::function<void(const ShownWindow&)>& stop = {}) {
  std::this_thread::sleep_for(std::chrono::seconds(kCountdownSeconds + 3));
  desktop.Activate(main.id);
  const std::optional<ShownWindow> back = desktop.WaitFor("Quorvane", kMainWidth, kMainHeight, 10);
  EXPECT_TRUE(back) << "the main window did not come back";
  if (!back) return {};
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (stop) {
    stop(*back);
  } else {
    desktop.Click(back->x + kStopX, back->y + kStopY);
  }
  std::vector<std::string> videos;
  const bool finished = WaitUntil(
      [&] {
        videos = program.Videos();
        return videos.size() == 1 && DecodeErrors(videos[0]).empty() && !Probe(videos[0])["duration"].empty();
      },
      30);
  EXPECT_TRUE(finished) << "no finished recording";
  return finished ? videos[0] : std::string();
}

}  // namespace

// Each test: the test's own connection to the X server and a copy of the
// program in a folder of the test's, started with StartMain.
class WineWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_WINDOWS_BUILD();
    ASSERT_TRUE(desktop.ok());
  }

  // The copy of the program, not started yet.
  PortableProgram& MakeProgram(PortableProgram::Layout layout = PortableProgram::Layout::Portable) {
    program = std::make_unique<PortableProgram>(dir, layout);
    return *program;
  }

  // Starts the program (made by MakeProgram first when not yet made) and
  // waits for its main window; true when it showed. A second more lets the
  // window settle before the test clicks it.
  bool StartMain() {
    if (!program) MakeProgram();
    program->Start();
    main = desktop.WaitFor("Quorvane", kMainWidth, kMainHeight, 60);
    if (main) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    return main.has_value();
  }

  Desktop desktop;
  TempDir dir;
  std::unique_ptr<PortableProgram> program;
  std::optional<ShownWindow> main;
};

// The main window opens at its size, in the middle of the screen, with its
// skin drawn (the pink title bar, the pale cards), and closing it from its
// title bar ends the program and writes the settings beside the executable
// (a portable copy: the folder is writable and holds Libs\).
TEST_F(WineWindows, MainWindowOpensWithItsSkinAndSavesItsSettingsBesideTheProgramAtClose) {
  const std::string before = ReadFile(MakeProgram().Settings());
  ASSERT_TRUE(StartMain()) << "no main window of " << kMainWidth << "x" << kMainHeight;
  EXPECT_NEAR(main->x, (1920 - kMainWidth) / 2, 2);
  EXPECT_NEAR(main->y, (1080 - kMainHeight) / 2, 2);
  // The title bar's pink, a card's pale pink under it, and the Record
  // button's pink.
  EXPECT_TRUE(ColourNear(desktop.Pixel(main->x + 100, main->y + 17), 0xf68db0));
  EXPECT_TRUE(ColourNear(desktop.Pixel(main->x + 5, main->y + 200), kWindowColour));
  EXPECT_TRUE(ColourNear(desktop.Pixel(main->x + kRecordX + 20, main->y + kRecordY), 0xf68db0, 40));
  desktop.Screenshot("windows_main", main->x, main->y, kMainWidth, kMainHeight);

  desktop.Click(main->x + kCloseX, main->y + kCloseY);
  ASSERT_TRUE(program->WaitForExit(30)) << "the program did not end when its main window closed";
  const std::string after = ReadFile(program->Settings());
  EXPECT_NE(after, before);
  EXPECT_NE(after.find("savedir=" + WinePath(dir.File("videos"))), std::string::npos) << after;
  EXPECT_NE(after.find("hotkey1="), std::string::npos) << after;
}

// Record, the countdown (the main window minimises), the window brought
// back, Preview (its window shows the frames: the known-colour window, made
// small), Stop: the file holds the screen's pixels, the known-colour window
// among them.
TEST_F(WineWindows, WholeRecordingFromTheButtonsHoldsTheScreen) {
  ColourWindow blue(desktop.display(), kBlue, 40, 40, 400, 300);
  ASSERT_TRUE(StartMain());

  desktop.Click(main->x + kRecordX, main->y + kRecordY);
  // The countdown: the main window goes out of the way.
  EXPECT_TRUE(WaitUntil([&] { return !desktop.Find("Quorvane", kMainWidth, kMainHeight); }, 10))
      << "the main window stayed on the screen during the countdown";
  desktop.Screenshot("windows_countdown", 680, 310, 560, 460);
  const std::string file = StopAfterThreeSeconds(desktop, *program, *main, [&](const ShownWindow& back) {
    desktop.Click(back.x + kPreviewX, back.y + kPreviewY, 2);
    // (Qt adds the program's name to a window's title on Windows.)
    const std::optional<ShownWindow> preview = desktop.WaitFor("Preview - Quorvane", 0, 0, 10);
    EXPECT_TRUE(preview) << "no preview window";
    if (preview) {
      // The 400 x 300 window is a few thousand pixels at the preview's scale.
      EXPECT_GT(desktop.PixelsNear(kBlue, preview->x, preview->y, preview->width, preview->height), 500);
      desktop.Screenshot("windows_preview", preview->x, preview->y, preview->width, preview->height);
    }
    desktop.Click(back.x + kStopX, back.y + kStopY);
  });
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.substr(file.size() - 4), ".mp4");
  auto v = Probe(file);
  EXPECT_EQ(v["width"], "1920");
  EXPECT_EQ(v["height"], "1080");
  EXPECT_GT(std::stod(v["duration"]), 1.5);
  EXPECT_EQ(DecodeErrors(file), "");
  EXPECT_TRUE(ColourNear(FramePixel(file, 1.0, 240, 190), kBlue));
}

// Area: the overlay over a still picture of the screen. Esc there records
// nothing and leaves the main window as it was; a drag records exactly the
// dragged rectangle, here the known-colour window's.
TEST_F(WineWindows, RegionByDragRecordsThatAreaAndEscRecordsNothing) {
  ColourWindow blue(desktop.display(), kBlue, 300, 200, 400, 300);
  ASSERT_TRUE(StartMain());
  desktop.Click(main->x + kAreaX, main->y + kAreaY);

  desktop.Click(main->x + kRecordX, main->y + kRecordY, 2);
  desktop.Key("Escape");
  std::this_thread::sleep_for(std::chrono::seconds(kCountdownSeconds));
  EXPECT_TRUE(desktop.Find("Quorvane", kMainWidth, kMainHeight)) << "no main window after Esc";
  EXPECT_TRUE(program->Videos().empty()) << "a recording after Esc";

  desktop.Click(main->x + kRecordX, main->y + kRecordY, 2);
  desktop.Drag(300, 200, 700, 500);
  const std::string file = StopAfterThreeSeconds(desktop, *program, *main);
  ASSERT_FALSE(file.empty());
  auto v = Probe(file);
  EXPECT_EQ(v["width"], "400");
  EXPECT_EQ(v["height"], "300");
  for (const auto& [x, y] : {std::pair{2, 2}, std::pair{200, 150}, std::pair{396, 296}}) {
    EXPECT_TRUE(ColourNear(FramePixel(file, 1.0, x, y), kBlue)) << x << "," << y;
  }
}

// Windows ends the session (Wine's wineboot --end-session sends
// WM_QUERYENDSESSION and WM_ENDSESSION to every window): the recording stops
// with its file finished, and the program ends.
TEST_F(WineWindows, SessionEndFinishesTheRecording) {
  ColourWindow blue(desktop.display(), kBlue, 40, 40, 400, 300);
  ASSERT_TRUE(StartMain());
  desktop.Click(main->x + kRecordX, main->y + kRecordY);
  std::this_thread::sleep_for(std::chrono::seconds(kCountdownSeconds + 3));

  RunCapture("wine wineboot --end-session 2>&1");
  EXPECT_TRUE(program->WaitForExit(30)) << "the program outlived the session";
  const std::vector<std::string> videos = program->Videos();
  ASSERT_EQ(videos.size(), 1u);
  auto v = Probe(videos[0]);
  EXPECT_GT(std::stod(v["duration"].empty() ? "0" : v["duration"]), 1.5);
  EXPECT_EQ(DecodeErrors(videos[0]), "");
  EXPECT_TRUE(ColourNear(FramePixel(videos[0], 1.0, 240, 190), kBlue));
}

// The default hotkeys, Alt+F1 to record and Alt+F2 to stop, pressed while
// the main window has the focus (Wine hands RegisterHotKey's keys on only
// while a window of the program has it).
TEST_F(WineWindows, HotkeysStartAndStopARecording) {
  ColourWindow blue(desktop.display(), kBlue, 40, 40, 400, 300);
  ASSERT_TRUE(StartMain());
  // The focus: a click on the main window where nothing reacts to it.
  desktop.Click(main->x + 5, main->y + kMainHeight - 60);

  desktop.Key("F1", "Alt_L");
  EXPECT_TRUE(WaitUntil([&] { return !desktop.Find("Quorvane", kMainWidth, kMainHeight); }, 10))
      << "Alt+F1 started no countdown";
  const std::string file = StopAfterThreeSeconds(desktop, *program, *main, [&](const ShownWindow& back) {
    desktop.Click(back.x + 5, back.y + kMainHeight - 60);
    desktop.Key("F2", "Alt_L");
  });
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(ColourNear(FramePixel(file, 1.0, 240, 190), kBlue));
}

// The settings menu's About and watermark dialog, opened through the menu as
// a user does. Wine 8 does not show a window that lies wholly inside another
// window of the program (it stays black until it sticks out; the menu, which
// drops down inside the main window, always does): so the test moves the
// main window aside once a dialog is open, as a user may drag it, before it
// looks at the dialog. About shows its page; in the watermark dialog a PNG of
// the test's is chosen as the custom watermark, and the recording that
// follows carries it in its top right corner, 10 pixels in from both edges.
TEST_F(WineWindows, SettingsMenuOpensAboutAndACustomWatermarkChosenThereIsInTheRecording) {
  constexpr unsigned kMarkColour = 0x30d040;
  constexpr int kMarkWidth = 64, kMarkHeight = 48;
  const std::string picture = dir.File("mark.png");
  RunCapture("ffmpeg -nostdin -v error -f lavfi -i color=c=0x30d040:s=" + std::to_string(kMarkWidth) + "x" +
             std::to_string(kMarkHeight) + " -frames:v 1 " + Quote(picture));
  ASSERT_TRUE(std::filesystem::exists(picture));
  ASSERT_TRUE(StartMain());
  const int home_x = main->x, home_y = main->y;
  // Opens the menu item at `item_y` and waits for the dialog it opens, with
  // the main window then moved to the screen's bottom left corner.
  const auto open = [&](int item_y, const std::string& title, int width, int height) {
    desktop.Click(main->x + kSettingsX, main->y + kSettingsY, 1);
    desktop.Click(main->x + kMenuX, main->y + item_y);
    std::optional<ShownWindow> dialog = desktop.WaitFor(title, width, height, 10);
    if (!dialog) return dialog;
    desktop.Move(main->id, 0, 1080 - kMainHeight);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return desktop.WaitFor(title, width, height, 5);
  };
  // Closes the dialog with Esc and brings the main window back.
  const auto close = [&](const std::string& title, int width, int height) {
    desktop.Key("Escape");
    EXPECT_TRUE(WaitUntil([&] { return !desktop.Find(title, width, height); }, 10))
        << title << " stayed open";
    desktop.Move(main->id, home_x, home_y);
    main = desktop.WaitFor("Quorvane", kMainWidth, kMainHeight, 10);
  };

  const std::optional<ShownWindow> about = open(kAboutItemY, "About - Quorvane", kAboutWidth, kAboutHeight);
  ASSERT_TRUE(about) << "no About window from the settings menu";
  // Its page, not black: most of it is the windows' pale background.
  EXPECT_GT(desktop.PixelsNear(kWindowColour, about->x, about->y, kAboutWidth, kAboutHeight),
            kAboutWidth * kAboutHeight / 2);
  desktop.Screenshot("windows_about", about->x, about->y, kAboutWidth, kAboutHeight);
  close("About - Quorvane", kAboutWidth, kAboutHeight);
  ASSERT_TRUE(main);

  const std::optional<ShownWindow> dialog =
      open(kWatermarkItemY, "Watermark - Quorvane", kWatermarkWidth, kWatermarkHeight);
  ASSERT_TRUE(dialog) << "no watermark dialog from the settings menu";
  EXPECT_GT(desktop.PixelsNear(kWindowColour, dialog->x, dialog->y, kWatermarkWidth, kWatermarkHeight),
            kWatermarkWidth * kWatermarkHeight / 2);
  desktop.Click(dialog->x + kCustomX, dialog->y + kCustomY);
  desktop.Click(dialog->x + kPathX, dialog->y + kPathY);
  desktop.Key("a", "Control_L");
  desktop.Type(WinePath(picture));
  desktop.Screenshot("windows_watermark", dialog->x, dialog->y, kWatermarkWidth, kWatermarkHeight);
  close("Watermark - Quorvane", kWatermarkWidth, kWatermarkHeight);
  ASSERT_TRUE(main);

  desktop.Click(main->x + kRecordX, main->y + kRecordY);
  const std::string file = StopAfterThreeSeconds(desktop, *program, *main);
  ASSERT_FALSE(file.empty());
  // The picture's corners and middle, and the desktop just left of it.
  const int left = 1920 - 10 - kMarkWidth, top = 10;
  for (const auto& [x, y] :
       {std::pair{left + 2, top + 2}, std::pair{left + kMarkWidth / 2, top + kMarkHeight / 2},
        std::pair{left + kMarkWidth - 4, top + kMarkHeight - 4}}) {
    EXPECT_TRUE(ColourNear(FramePixel(file, 1.0, x, y), kMarkColour)) << x << "," << y;
  }
  EXPECT_FALSE(ColourNear(FramePixel(file, 1.0, left - 8, top + kMarkHeight / 2), kMarkColour));
}

// An installed copy (Libs\ not beside the executables) keeps its settings in
// the user's roaming application data, %APPDATA%\Quorvane\quorvane.ini,
// written at close, and writes nothing beside the program.
TEST_F(WineWindows, InstalledCopySavesItsSettingsInTheRoamingApplicationData) {
  const char* prefix = std::getenv("WINEPREFIX");
  const passwd* user = getpwuid(getuid());
  ASSERT_TRUE(prefix != nullptr && user != nullptr);
  const std::string roaming =
      std::string(prefix) + "/drive_c/users/" + user->pw_name + "/AppData/Roaming/Quorvane/quorvane.ini";
  // Whatever another run left there is put back at the end.
  const bool had = std::filesystem::exists(roaming);
  const std::string kept = ReadFile(roaming);
  std::filesystem::remove(roaming);

  MakeProgram(PortableProgram::Layout::Installed);
  EXPECT_TRUE(StartMain());
  if (main) {
    desktop.Click(main->x + kCloseX, main->y + kCloseY);
    EXPECT_TRUE(program->WaitForExit(30));
  }
  const std::string saved = ReadFile(roaming);
  if (had) {
    std::ofstream(roaming, std::ios::binary) << kept;
  } else {
    std::filesystem::remove(roaming);
  }
  EXPECT_NE(saved.find("hotkey1="), std::string::npos) << "no settings in " << roaming;
  EXPECT_FALSE(std::filesystem::exists(program->Settings())) << "settings beside an installed program";
}
