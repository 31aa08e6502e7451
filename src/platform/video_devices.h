#pragma once
// The V4L2 video capture devices of the machine (cameras).

#include <string>
#include <vector>

namespace quorvane::platform {

struct VideoDevice {
  std::string path;       // "/dev/videoN"
  std::string card_name;  // the driver's card name; used as the friendly name
};

// Every /dev/videoN node whose device capabilities include video capture, in
// ascending N. Nodes that cannot be opened or queried are skipped. Empty when
// there are none.
std::vector<VideoDevice> ListVideoDevices();

}  // namespace quorvane::platform
