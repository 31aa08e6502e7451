// The Win32 platform layer, run under Wine in the test desktop: the screen
// grab against a window of known pixels, the settings file under a folder
// name that is not ASCII, and wave-in against a tone this test plays itself.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/time.h>
}

#include "platform/atom_table.h"
#include "platform/draw_icon.h"
#include "platform/profile_file.h"
#include "platform/screen_source.h"
#include "platform/settings_folder.h"
#include "platform/sound_sources.h"
#include "platform/system_hotkeys.h"
#include "platform/top_windows.h"
#include "platform/videos_folder.h"
#include "platform/wave_in.h"
#include "platform/win32/utf16.h"

namespace quorvane::platform {
namespace {

// Whether this runs under Wine, whose ntdll exports its version.
bool IsWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Lets the windows of this thread paint for `ms` milliseconds.
void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

// A topmost popup window at `rect`, its four quarters in four colours.
class QuarterWindow {
 public:
  static constexpr COLORREF kColours[4] = {RGB(200, 30, 30), RGB(30, 200, 30), RGB(30, 30, 200),
                                           RGB(220, 220, 40)};

  explicit QuarterWindow(RECT rect) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuorvaneTestQuarters";
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"quarters",
                            WS_POPUP | WS_VISIBLE, rect.left, rect.top, rect.right - rect.left,
                            rect.bottom - rect.top, nullptr, nullptr, wc.hInstance, nullptr);
    UpdateWindow(hwnd_);
    Pump(700);
  }
  ~QuarterWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  QuarterWindow(const QuarterWindow&) = delete;
  QuarterWindow& operator=(const QuarterWindow&) = delete;
  HWND hwnd() const { return hwnd_; }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      const int w = r.right / 2, h = r.bottom / 2;
      const RECT quarters[4] = {
          {0, 0, w, h}, {w, 0, r.right, h}, {0, h, w, r.bottom}, {w, h, r.right, r.bottom}};
      for (int i = 0; i < 4; ++i) {
        HBRUSH brush = CreateSolidBrush(kColours[i]);
        FillRect(dc, &quarters[i], brush);
        DeleteObject(brush);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  HWND hwnd_ = nullptr;
};

// The BGRA pixel at (x, y) of a grabbed picture, as a COLORREF.
COLORREF PixelAt(const FrameImage& image, int x, int y) {
  const uint8_t* p =
      image.bits() + static_cast<size_t>(y) * image.bytes_per_line() + static_cast<size_t>(x) * 4;
  return RGB(p[2], p[1], p[0]);
}

TEST(Win32Screen, GrabShowsAWindowsPixelsAtTheirPlace) {
  const RECT rect{300, 200, 500, 320};
  QuarterWindow window(rect);
  ASSERT_NE(window.hwnd(), nullptr);

  long error = 0;
  auto screen = ScreenSource::Open(0, false, &error);
  ASSERT_TRUE(screen) << error;
  EXPECT_EQ(screen->virtual_width(), GetSystemMetrics(SM_CXVIRTUALSCREEN));
  EXPECT_EQ(screen->bits_per_pixel(), 32);

  // The window's rectangle and a rectangle hanging over the screen's top
  // left corner, whose outside part must come out black.
  struct GrabCase {
    int x, y;
    int window_x, window_y;  // where the window's top left lands in the picture
  } cases[] = {{300, 200, 0, 0}, {280, 190, 20, 10}};
  for (const GrabCase& c : cases) {
    auto image = FrameImage::Create(*screen, 200, 120, &error);
    ASSERT_TRUE(image) << error;
    ASSERT_TRUE(image->Grab(c.x, c.y, &error)) << error;
    const int qx[2] = {50, 150}, qy[2] = {30, 90};
    for (int i = 0; i < 4; ++i) {
      const int x = c.window_x + qx[i % 2], y = c.window_y + qy[i / 2];
      EXPECT_EQ(PixelAt(*image, x, y), QuarterWindow::kColours[i])
          << "quarter " << i << " at " << c.x << "," << c.y;
    }
  }
  auto corner = FrameImage::Create(*screen, 64, 64, &error);
  ASSERT_TRUE(corner);
  ASSERT_TRUE(corner->Grab(-32, -32, &error));
  EXPECT_EQ(PixelAt(*corner, 5, 5), RGB(0, 0, 0)) << "outside the screen is black";

  // The window by its handle: its rectangle is the origin.
  const auto id = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window.hwnd()));
  auto source = ScreenSource::Open(id, true, &error);
  ASSERT_TRUE(source) << error;
  ScreenRect target;
  ASSERT_TRUE(source->TargetRect(&target));
  EXPECT_EQ(target.x, 300);
  EXPECT_EQ(target.y, 200);
  EXPECT_EQ(target.width, 200);
  EXPECT_EQ(target.height, 120);
  // A handle that names no window opens nothing.
  EXPECT_FALSE(ScreenSource::Open(0x7ffffff0ul, true, &error));
}

TEST(Win32Screen, PointerPictureHasItsHotspotInside) {
  // Over a window of this process, whose class gives the arrow.
  QuarterWindow window(RECT{300, 200, 500, 320});
  SetCursorPos(400, 260);
  Pump(300);
  long error = 0;
  auto screen = ScreenSource::Open(0, false, &error);
  ASSERT_TRUE(screen);
  const CursorImage* image = nullptr;
  int x = 0, y = 0;
  ASSERT_TRUE(screen->Pointer(&image, &x, &y));
  EXPECT_EQ(x, 400);
  EXPECT_EQ(y, 260);
  ASSERT_GT(image->width, 0) << "no pointer picture over the window";
  EXPECT_GE(image->xhot, 0);
  EXPECT_LT(image->xhot, image->width);
  EXPECT_LT(image->yhot, image->height);
  ASSERT_EQ(image->argb.size(), static_cast<size_t>(image->width) * image->height);
  int opaque = 0, clear = 0;
  for (uint32_t p : image->argb) {
    const uint32_t alpha = p >> 24;
    // Premultiplied: no colour channel above the alpha.
    EXPECT_LE((p >> 16) & 0xFF, alpha);
    opaque += alpha == 255;
    clear += alpha == 0;
  }
  EXPECT_GT(opaque, 10);  // the arrow itself
  EXPECT_GT(clear, 10);   // and the space around it
}

// A 16 x 16 DIB section filled with one grey, and its memory DC, as the
// frames are drawn into.
struct GreyDib {
  GreyDib() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 16;
    info.bmiHeader.biHeight = -16;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(nullptr);
    void* pixels = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    previous = SelectObject(dc, bitmap);
    bits = static_cast<uint8_t*>(pixels);
    std::fill(bits, bits + 16 * 16 * 4, uint8_t{0x80});
    target = ImageTarget{bits, 16, 16, 16 * 4};
    target.system_dc = reinterpret_cast<uintptr_t>(dc);
  }
  ~GreyDib() {
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  COLORREF At(int x, int y) const {
    const uint8_t* p = bits + (y * 16 + x) * 4;
    return RGB(p[2], p[1], p[0]);
  }
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  uint8_t* bits = nullptr;
  ImageTarget target;
};

// What the hook saw of its last call, and the picture it draws instead.
struct HookCalls {
  int count = 0;
  uintptr_t dc = 0;
  uintptr_t icon = 0;
  CursorImage square;  // an opaque red 4 x 4 square at the top left of 32 x 32
  DrawIconProc system = nullptr;
} g_hook_calls;

bool SquareHook(ImageTarget& target, int x, int y, const CursorImage& icon) {
  ++g_hook_calls.count;
  g_hook_calls.dc = target.system_dc;
  g_hook_calls.icon = icon.system_icon;
  return g_hook_calls.system(target, x, y, g_hook_calls.square);
}

TEST(Win32Pointer, RedirectedDrawIconTakesEveryDrawIconCallOfTheProgram) {
  HookCalls& calls = g_hook_calls;
  // DrawIcon draws at the system's icon size, 32 x 32.
  calls.square.width = calls.square.height = 32;
  calls.square.argb.assign(32 * 32, 0u);
  for (int y = 0; y < 4; ++y) std::fill_n(calls.square.argb.begin() + y * 32, 4, 0xFFFF0000u);
  ASSERT_TRUE(MakeSystemIcon(calls.square));
  ASSERT_NE(calls.square.system_icon, 0u);

  ASSERT_TRUE(RedirectDrawIcon(&SquareHook, &calls.system));
  ASSERT_NE(calls.system, nullptr);
  EXPECT_EQ(*DrawIconImportSlot(), &SquareHook);
  HICON arrow = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  struct Caller {
    const char* name;
    std::function<bool(GreyDib&)> draw;
  } callers[] = {
      // The program's own call of user32's DrawIcon, through its import.
      {"DrawIcon", [arrow](GreyDib& dib) { return DrawIcon(dib.dc, 2, 3, arrow) != 0; }},
      // The capture's pointer drawing.
      {"CallDrawIcon",
       [arrow](GreyDib& dib) {
         CursorImage pointer;
         pointer.system_icon = reinterpret_cast<uintptr_t>(arrow);
         return CallDrawIcon(dib.target, 2, 3, pointer);
       }},
  };
  for (const Caller& caller : callers) {
    GreyDib dib;
    calls.count = 0;
    ASSERT_TRUE(caller.draw(dib)) << caller.name;
    GdiFlush();
    EXPECT_EQ(calls.count, 1) << caller.name;
    EXPECT_EQ(calls.dc, reinterpret_cast<uintptr_t>(dib.dc)) << caller.name;
    EXPECT_EQ(calls.icon, reinterpret_cast<uintptr_t>(arrow)) << caller.name;
    // The hook's red square where the arrow was asked for, and nothing beside.
    EXPECT_EQ(dib.At(2, 3), RGB(255, 0, 0)) << caller.name;
    EXPECT_EQ(dib.At(5, 6), RGB(255, 0, 0)) << caller.name;
    EXPECT_EQ(dib.At(6, 7), RGB(0x80, 0x80, 0x80)) << caller.name;
    EXPECT_EQ(dib.At(1, 3), RGB(0x80, 0x80, 0x80)) << caller.name;
  }
}

// Window picking: the topmost shown window under a point, from the top of
// the z-order down; the window to skip (the overlay itself), hidden and
// minimised windows are passed over.
TEST(Win32TopWindows, PicksTheTopmostShownWindowUnderThePoint) {
  const std::unique_ptr<TopWindows> windows = TopWindows::Open();
  ASSERT_TRUE(windows);
  const auto id = [](HWND w) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(w)); };
  QuarterWindow below(RECT{100, 100, 500, 400});
  QuarterWindow above(RECT{300, 250, 700, 600});
  SetWindowPos(above.hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  Pump(300);

  const std::optional<WindowRect> rect = windows->WholeRect(id(above.hwnd()));
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->left, 300);
  EXPECT_EQ(rect->top, 250);
  EXPECT_EQ(rect->right, 700);
  EXPECT_EQ(rect->bottom, 600);

  EXPECT_EQ(windows->WindowAt(400, 300, 0), id(above.hwnd()));  // both hold it: the upper one
  EXPECT_EQ(windows->WindowAt(150, 150, 0), id(below.hwnd()));
  EXPECT_EQ(windows->WindowAt(400, 300, id(above.hwnd())), id(below.hwnd()));
  ShowWindow(above.hwnd(), SW_HIDE);
  Pump(200);
  EXPECT_EQ(windows->WindowAt(400, 300, 0), id(below.hwnd()));
  ShowWindow(above.hwnd(), SW_SHOWNOACTIVATE);
  ShowWindow(below.hwnd(), SW_MINIMIZE);
  Pump(200);
  EXPECT_NE(windows->WindowAt(150, 150, 0), id(below.hwnd()));

  int x = 0, y = 0;
  SetCursorPos(123, 234);
  Pump(100);
  ASSERT_TRUE(windows->PointerAt(&x, &y));
  EXPECT_EQ(x, 123);
  EXPECT_EQ(y, 234);
}

TEST(Win32Settings, FileUnderAFolderNameThatIsNotAscii) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring folder = std::wstring(temp) + L"Quorvane \u00e9t\u00e9 \u5f55\u50cf";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring file = folder + L"\\quorvane.ini";
  DeleteFileW(file.c_str());

  ProfileFile ini(WideToUtf8(file));
  EXPECT_EQ(ini.ReadString("cfg", "outext", "mp4"), "mp4");  // no file yet
  ini.WriteString("cfg", "outext", "wmv");
  ini.WriteInteger("cfg", "fps", 30);
  ini.WriteString("cfg", "savedir", "C:/Vid\u00e9os");
  ini.WriteString("cfg", "outext", "avi");  // replaced in place
  EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << "written under its wide name";
  ProfileFile again(WideToUtf8(file));
  EXPECT_EQ(again.ReadString("cfg", "outext", ""), "avi");
  EXPECT_EQ(again.ReadInteger("cfg", "fps", 0), 30);
  EXPECT_EQ(again.ReadString("cfg", "savedir", ""), "C:/Vid\u00e9os");

  DeleteFileW(file.c_str());
  RemoveDirectoryW(folder.c_str());
}

TEST(Win32Folders, VideosFolderIsAnAbsolutePathWithForwardSlashes) {
  const std::string videos = GetSpecialFolderPath(CSIDL_MYVIDEO);
  ASSERT_GE(videos.size(), 3u);
  EXPECT_EQ(videos.substr(1, 2), ":/") << videos;
  EXPECT_EQ(videos.find('\\'), std::string::npos) << videos;
}

// The settings go to the account's roaming application data folder, the one
// %APPDATA% names, whatever $HOME says (Windows sets none; under Wine it is
// the Unix home, which must not become a folder at the drive's root).
TEST(Win32Folders, SettingsFolderIsTheRoamingApplicationDataFolder) {
  _wputenv_s(L"HOME", L"/home/nobody");
  const std::string folder = UserSettingsFolder();
  wchar_t app_data[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"APPDATA", app_data, MAX_PATH), 0u);
  std::string expected = WideToUtf8(app_data);
  std::replace(expected.begin(), expected.end(), '\\', '/');
  EXPECT_EQ(folder, expected + "/Quorvane");
  EXPECT_EQ(folder.substr(1, 2), ":/") << folder;
  EXPECT_EQ(folder.find(".config"), std::string::npos) << folder;
  EXPECT_TRUE(FolderWritable(expected));
  EXPECT_FALSE(FolderWritable(expected + "/no such folder \u4fbf"));
}

// Plays a 440 Hz tone to the default output (the test desktop's null sink)
// while it lives.
class TonePlayer {
 public:
  TonePlayer() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 2;
    f.nAvgBytesPerSec = 88200;
    samples_.resize(44100 * 8);
    for (size_t i = 0; i < samples_.size(); ++i) {
      samples_[i] = static_cast<int16_t>(
          12000 * std::sin(2 * 3.14159265358979 * 440.0 * static_cast<double>(i) / 44100.0));
    }
    if (waveOutOpen(&out_, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return;
    header_.lpData = reinterpret_cast<LPSTR>(samples_.data());
    header_.dwBufferLength = static_cast<DWORD>(samples_.size() * 2);
    waveOutPrepareHeader(out_, &header_, sizeof header_);
    waveOutWrite(out_, &header_, sizeof header_);
  }
  ~TonePlayer() {
    if (!out_) return;
    waveOutReset(out_);
    waveOutUnprepareHeader(out_, &header_, sizeof header_);
    waveOutClose(out_);
  }
  TonePlayer(const TonePlayer&) = delete;
  TonePlayer& operator=(const TonePlayer&) = delete;
  bool playing() const { return out_ != nullptr; }

 private:
  HWAVEOUT out_ = nullptr;
  WAVEHDR header_{};
  std::vector<int16_t> samples_;
};

struct Recorded {
  std::mutex lock;
  std::vector<int16_t> samples;
  std::vector<int64_t> first_times;
  std::vector<int64_t> returned_at;  // of the full buffers, on the stamps' clock
  int returned = 0;
  std::atomic<bool> stopping{false};  // buffers are no longer queued again
};

void OnWave(WaveInHandle device, unsigned message, void* instance, WaveHeader* header) {
  if (message != kWimData || !header) return;
  auto* r = static_cast<Recorded*>(instance);
  {
    std::lock_guard<std::mutex> guard(r->lock);
    const auto* s = reinterpret_cast<const int16_t*>(header->data);
    r->samples.insert(r->samples.end(), s, s + header->bytes_recorded / 2);
    if (header->bytes_recorded == header->buffer_length) {
      r->first_times.push_back(header->first_sample_time);
      r->returned_at.push_back(av_gettime_relative());
    }
    ++r->returned;
  }
  if (!r->stopping.load()) WaveInAddBuffer(device, header);
}

TEST(Win32WaveIn, RecordsTheToneFromTheSinksMonitorInOrder) {
  const auto sources = ListSoundSources();
  ASSERT_TRUE(sources);
  ASSERT_EQ(sources->size(), WaveInGetNumDevs());
  int monitor = -1;
  for (size_t i = 0; i < sources->size(); ++i) {
    if ((*sources)[i].description.find("Monitor") != std::string::npos) monitor = static_cast<int>(i);
  }
  ASSERT_GE(monitor, 0) << "no monitor among the wave-in devices";

  TonePlayer tone;
  ASSERT_TRUE(tone.playing());
  WaveFormat format;
  format.channels = 1;
  format.samples_per_sec = 44100;
  format.bits_per_sample = 16;
  format.block_align = 2;
  format.avg_bytes_per_sec = 88200;
  Recorded recorded;
  WaveInHandle device = nullptr;
  ASSERT_EQ(WaveInOpen(&device, static_cast<uint32_t>(monitor), &format, OnWave, &recorded, 0), kWaveNoError);
  std::vector<uint8_t> buffers[4];
  WaveHeader headers[4];
  for (int i = 0; i < 4; ++i) {
    buffers[i].resize(8820);  // 100 ms
    headers[i].data = buffers[i].data();
    headers[i].buffer_length = static_cast<uint32_t>(buffers[i].size());
    ASSERT_EQ(WaveInPrepareHeader(device, &headers[i]), kWaveNoError);
    ASSERT_EQ(WaveInAddBuffer(device, &headers[i]), kWaveNoError);
  }
  EXPECT_EQ(WaveInClose(device), kWaveErrStillRecording) << "closed with buffers queued";
  ASSERT_EQ(WaveInStart(device), kWaveNoError);
  // Until two seconds of sound are back (the tone plays for eight).
  for (int waited = 0; waited < 600; ++waited) {
    {
      std::lock_guard<std::mutex> guard(recorded.lock);
      if (recorded.samples.size() >= 2 * 44100u) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  recorded.stopping.store(true);
  ASSERT_EQ(WaveInReset(device), kWaveNoError);
  for (WaveHeader& h : headers) {
    EXPECT_EQ(h.flags & kWaveHdrInQueue, 0u);
    EXPECT_EQ(WaveInUnprepareHeader(device, &h), kWaveNoError);
  }
  ASSERT_EQ(WaveInClose(device), kWaveNoError);

  std::lock_guard<std::mutex> guard(recorded.lock);
  ASSERT_GE(recorded.samples.size(), 2 * 44100u) << "less than two seconds came back in six";
  // Stamped by the device's clock estimate: a buffer comes back only after
  // its last sample was recorded, and starts one buffer (100 ms) after the
  // one before it, or less while the estimate sharpens.
  for (size_t i = 0; i < recorded.first_times.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(recorded.first_times[i], 0);
    EXPECT_GT(recorded.returned_at[i] - recorded.first_times[i], 100000 - 5000);
    if (i > 0) {
      const int64_t step = recorded.first_times[i] - recorded.first_times[i - 1];
      EXPECT_GT(step, 0);
      EXPECT_LT(step, 100000 + 10000);
    }
  }
  // The tone's frequency from the zero crossings of the last second, counted
  // in its sounding 10 ms stretches only: a player starved under load leaves
  // short silences in what the monitor hands over, which are not wave-in's.
  const size_t n = 44100, win = 441;
  const int16_t* s = recorded.samples.data() + recorded.samples.size() - n;
  int crossings = 0, sounding = 0;
  for (size_t at = 1; at + win <= n; at += win) {
    double energy = 0;
    int here = 0;
    for (size_t i = at; i < at + win; ++i) {
      energy += static_cast<double>(s[i]) * s[i];
      here += (s[i - 1] < 0) != (s[i] < 0);
    }
    if (std::sqrt(energy / win) < 1000) continue;
    crossings += here;
    ++sounding;
  }
  ASSERT_GT(sounding, 50) << "the tone is missing from most of the last second";
  EXPECT_NEAR(crossings / 2.0 / (sounding * 0.01), 440.0, 10.0);
}

TEST(Win32WaveIn, UnknownDeviceAndBadFormatAreRefused) {
  WaveFormat format;
  format.channels = 2;
  format.samples_per_sec = 44100;
  format.bits_per_sample = 16;
  WaveInHandle device = nullptr;
  EXPECT_EQ(WaveInOpen(&device, WaveInGetNumDevs() + 5, &format, nullptr, nullptr, 0), kWaveErrBadDeviceId);
  format.bits_per_sample = 12;
  EXPECT_EQ(WaveInOpen(&device, kWaveMapper, &format, nullptr, nullptr, 0), kWaveErrBadFormat);
  EXPECT_EQ(device, nullptr);
}

// What the computer plays: where the default output offers its loopback,
// the tone this test plays to it comes back through kWaveSystemSound with
// its stamps in order; where it does not (Wine 8 refuses a loopback's
// capture client), the reason is given, the query and the open are refused
// as an unknown device, and no handle comes out.
TEST(Win32WaveIn, ComputersSoundIsTheToneOrRefusedWithItsReason) {
  TonePlayer tone;
  ASSERT_TRUE(tone.playing());
  WaveFormat format;
  format.channels = 2;
  format.samples_per_sec = 44100;
  format.bits_per_sample = 16;
  format.block_align = 4;
  format.avg_bytes_per_sec = 176400;
  const std::string why = SystemSoundUnavailableReason();
  ASSERT_EQ(SystemSoundOffered(), why.empty());
  WaveInHandle device = nullptr;
  Recorded recorded;
  if (!why.empty()) {
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    if (IsWine()) {
      EXPECT_EQ(why, "the sound output does not offer recording what it plays");
    }
    EXPECT_EQ(WaveInOpen(nullptr, kWaveSystemSound, &format, nullptr, nullptr, kWaveFormatQuery),
              kWaveErrBadDeviceId);
    EXPECT_EQ(WaveInOpen(&device, kWaveSystemSound, &format, OnWave, &recorded, kWaveReconnect),
              kWaveErrBadDeviceId);
    EXPECT_EQ(device, nullptr);
    return;
  }
  ASSERT_EQ(WaveInOpen(nullptr, kWaveSystemSound, &format, nullptr, nullptr, kWaveFormatQuery), kWaveNoError);
  ASSERT_EQ(WaveInOpen(&device, kWaveSystemSound, &format, OnWave, &recorded, kWaveReconnect), kWaveNoError);
  std::vector<uint8_t> buffers[4];
  WaveHeader headers[4];
  for (int i = 0; i < 4; ++i) {
    buffers[i].resize(17640);  // 100 ms
    headers[i].data = buffers[i].data();
    headers[i].buffer_length = static_cast<uint32_t>(buffers[i].size());
    ASSERT_EQ(WaveInPrepareHeader(device, &headers[i]), kWaveNoError);
    ASSERT_EQ(WaveInAddBuffer(device, &headers[i]), kWaveNoError);
  }
  ASSERT_EQ(WaveInStart(device), kWaveNoError);
  for (int waited = 0; waited < 600; ++waited) {
    {
      std::lock_guard<std::mutex> guard(recorded.lock);
      if (recorded.samples.size() >= 2 * 2 * 44100u) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  recorded.stopping.store(true);
  ASSERT_EQ(WaveInReset(device), kWaveNoError);
  for (WaveHeader& h : headers) EXPECT_EQ(WaveInUnprepareHeader(device, &h), kWaveNoError);
  ASSERT_EQ(WaveInClose(device), kWaveNoError);

  std::lock_guard<std::mutex> guard(recorded.lock);
  ASSERT_GE(recorded.samples.size(), 2 * 2 * 44100u) << "less than two seconds came back in six";
  for (size_t i = 1; i < recorded.first_times.size(); ++i) {
    const int64_t step = recorded.first_times[i] - recorded.first_times[i - 1];
    EXPECT_GT(step, 100000 - 10000) << i;
    EXPECT_LT(step, 100000 + 10000) << i;
  }
  // The tone in the left channel of the last second.
  const size_t n = 44100;
  const int16_t* s = recorded.samples.data() + recorded.samples.size() - 2 * n;
  int crossings = 0;
  for (size_t i = 1; i < n; ++i) crossings += (s[2 * (i - 1)] < 0) != (s[2 * i] < 0);
  EXPECT_NEAR(crossings / 2.0, 440.0, 10.0);
}

// The hotkey ids' names are atoms of the system's global table, which
// outlive the process unless deleted.
TEST(Win32Atoms, AreGlobalAtomsDeletedWithTheirLastReferenceOrTheTable) {
  const std::string name = "Quorvane_test_" + std::to_string(GetCurrentProcessId());
  const std::wstring wide = Utf8ToWide(name);
  {
    AtomTable table;
    const uint16_t atom = table.Add(name);
    ASSERT_GE(atom, 0xC000);
    EXPECT_EQ(GlobalFindAtomW(wide.c_str()), atom);
    EXPECT_EQ(table.Add(name), atom);
    EXPECT_EQ(table.References(atom), 2);
    EXPECT_EQ(table.Find(name), atom);
    table.Delete(atom);
    EXPECT_EQ(GlobalFindAtomW(wide.c_str()), atom) << "deleted with a reference left";
    table.Delete(atom);
    EXPECT_EQ(GlobalFindAtomW(wide.c_str()), 0) << "kept after its last reference";
    EXPECT_EQ(table.Find(name), 0);
    ASSERT_GE(table.Add(name), 0xC000);
  }
  EXPECT_EQ(GlobalFindAtomW(wide.c_str()), 0) << "left behind by the destroyed table";
}

// A combination held here or by another holder is refused, and its holder's
// end (or its Unregister) frees it. The presses themselves come from the
// X server: WineHotKeys.* in the command-line tests.
TEST(SystemHotKeys, ATakenCombinationIsRefusedUntilItsHolderLetsGo) {
  constexpr uint16_t kCtrlAlt = 1 | 2;
  auto first = SystemHotKeys::Create(nullptr);
  auto second = SystemHotKeys::Create(nullptr);
  ASSERT_TRUE(first->connected());
  ASSERT_TRUE(second->connected());
  ASSERT_TRUE(first->Register(0xC101, kCtrlAlt, VK_F11));
  EXPECT_FALSE(first->Register(0xC102, kCtrlAlt, VK_F11)) << "twice by one holder";
  EXPECT_FALSE(second->Register(0xC103, kCtrlAlt, VK_F11)) << "held by the first";
  EXPECT_TRUE(second->Register(0xC103, kCtrlAlt, VK_F12));
  first.reset();
  EXPECT_TRUE(second->Register(0xC104, kCtrlAlt, VK_F11)) << "kept by a destroyed holder";
  EXPECT_TRUE(second->Unregister(0xC104));
  EXPECT_FALSE(second->Unregister(0xC104));
  auto third = SystemHotKeys::Create(nullptr);
  EXPECT_TRUE(third->Register(1, kCtrlAlt, VK_F11)) << "kept after Unregister";
  EXPECT_FALSE(third->Register(2, kCtrlAlt, VK_F12)) << "the second holder's other combination";
}

}  // namespace
}  // namespace quorvane::platform
