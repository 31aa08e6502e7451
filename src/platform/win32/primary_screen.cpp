/*
 * Lists the monitors, each with its name and rectangle, through an enumeration callback, and reads
 * the primary screen's size from the system metrics.
 */
#include "platform/primary_screen.h"

#include <windows.h>

#include "platform/win32/utf16.h"

namespace quorvane::platform {

namespace {

BOOL CALLBACK AddMonitor(HMONITOR handle, HDC, LPRECT, LPARAM list) {
  MONITORINFOEXW info{};
  // The size tells GetMonitorInfoW that this is the larger structure, with room for szDevice.
  info.cbSize = sizeof(info);
  // TRUE goes on with the enumeration; this monitor is just left out.
  if (!GetMonitorInfoW(handle, &info)) return TRUE;
  Monitor m;
  m.name = WideToUtf8(info.szDevice);
  m.x = info.rcMonitor.left;
  m.y = info.rcMonitor.top;
  // The right edge is exclusive: -1920 to 0 is 1920 wide.
  m.width = info.rcMonitor.right - info.rcMonitor.left;
  m.height = info.rcMonitor.bottom - info.rcMonitor.top;
  m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  reinterpret_cast<std::vector<Monitor>*>(list)->push_back(std::move(m));
  return TRUE;
}

}  // namespace

std::vector<Monitor> ListMonitors() {
  std::vector<Monitor> list;
  EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&list));
  return list;
}

bool PrimaryScreenRect(int32_t* left, int32_t* top, int32_t* width, int32_t* height) {
  // Screen coordinates put the primary monitor's top-left at 0,0.
  *left = *top = 0;
  *width = GetSystemMetrics(SM_CXSCREEN);
  *height = GetSystemMetrics(SM_CYSCREEN);
  return *width > 0 && *height > 0;
}

}  // namespace quorvane::platform
