// The list of top-level windows is not offered on Windows yet: the region
// overlay there picks no window by a click.
#include "platform/top_windows.h"

namespace quorvane::platform {

std::unique_ptr<TopWindows> TopWindows::Open() { return nullptr; }

}  // namespace quorvane::platform
