#include "platform/primary_screen.h"

#include <windows.h>

namespace quorvane::platform {

bool PrimaryScreenSize(int32_t* width, int32_t* height) {
  *width = GetSystemMetrics(SM_CXSCREEN);
  *height = GetSystemMetrics(SM_CYSCREEN);
  return *width > 0 && *height > 0;
}

}  // namespace quorvane::platform
