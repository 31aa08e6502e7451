// The settings folder on Windows: the account's roaming application data
// folder, which the shell names (Windows sets no $HOME).
#include "platform/settings_folder.h"

#include <io.h>
#include <unistd.h>

#include "platform/utf8_path.h"
#include "platform/win32/known_folder.h"

namespace quorvane::platform {

std::string UserSettingsFolder() {
  const std::string app_data = KnownFolderPath(FOLDERID_RoamingAppData);
  return app_data.empty() ? std::string() : app_data + "/Quorvane";
}

// By the folder's wide name: the narrow call reads UTF-8 in the code page.
bool FolderWritable(const std::string& folder) { return ::_waccess(Utf8Path(folder).c_str(), W_OK) == 0; }

}  // namespace quorvane::platform
