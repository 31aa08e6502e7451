// A Wine window that holds Ctrl+Shift+F9 as a global hotkey (SystemHotKeys,
// its id an atom of GlobalAtoms()), for the command-line tests: prints
// "registered" (or "taken" and exits with 3 when another program holds the
// combination), then "hotkey MODIFIERS KEY" and exits with 0 at the first
// press, or exits with 2 after the seconds given (default 20). Under Wine a
// hotkey fires only while a Wine window has the focus: this one is that
// window.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/atom_table.h"
#include "platform/system_hotkeys.h"

namespace {

constexpr UINT kPressed = WM_APP + 1;

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kPressed) {
    std::printf("hotkey %u %u\n", static_cast<unsigned>(wparam), static_cast<unsigned>(lparam));
    std::fflush(stdout);
    DestroyWindow(hwnd);
    return 0;
  }
  if (message == WM_TIMER) {
    KillTimer(hwnd, 1);
    PostQuitMessage(2);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
  using quorvane::platform::GlobalAtoms;
  using quorvane::platform::SystemHotKeys;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = CreateSolidBrush(RGB(90, 120, 90));
  wc.lpszClassName = L"QuorvaneTestHotKey";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"quorvane hotkey test", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                              100, 100, 400, 200, nullptr, nullptr, wc.hInstance, nullptr);
  if (!hwnd) return 1;

  const auto keys = SystemHotKeys::Create([hwnd](uint16_t modifiers, uint16_t virtual_key) {
    PostMessageW(hwnd, kPressed, modifiers, virtual_key);
  });
  const uint16_t id = GlobalAtoms().Add("Quorvane_test_hotkey");
  if (!keys->connected() || id == 0) return 1;
  if (!keys->Register(id, 2 | 4, VK_F9)) {
    std::printf("taken\n");
    return 3;
  }
  std::printf("registered\n");
  std::fflush(stdout);

  SetForegroundWindow(hwnd);
  SetTimer(hwnd, 1, static_cast<UINT>(seconds * 1000), nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  keys->Unregister(id);
  GlobalAtoms().Delete(id);
  return static_cast<int>(msg.wParam);
}
