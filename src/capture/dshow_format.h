#pragma once
// The "dshow" input format: a camera and, optionally, a sound source named by
// their friendly names, as the program's camera mode opens them:
// "video=NAME", "video=NAME:audio=NAME", "audio=NAME:video=NAME" or
// "audio=NAME". A video name is a V4L2 capture device's card name, an audio
// name a sound server source's description; the first device of that name is
// taken. Frames are read with the V4L2 streaming interface (YUYV, or MJPEG
// when the camera offers no YUYV) and sound through the wave-in layer at
// 44100 Hz, 2 channels, 16 bits; every packet is time-stamped in microseconds
// on one monotonic clock.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/input_format.h"
#include "platform/sound_sources.h"
#include "platform/video_devices.h"

namespace quorvane::capture {

struct DshowInputName {
  std::optional<std::string> video;  // the camera's name
  std::optional<std::string> audio;  // the sound source's name
};

// Splits an input name; nothing when it names no device, names one twice or
// has an empty name. A name may itself hold ':' (card names often do): only
// ":audio=" after a video name, or ":video=" after an audio name, separates.
std::optional<DshowInputName> ParseDshowInputName(const std::string& name);

struct DshowDevices {
  std::vector<platform::VideoDevice> video;
  std::vector<platform::SoundSource> audio;  // in the wave-in device order
};

struct DshowTarget {
  std::string video_path;  // "/dev/videoN"; empty when no camera is asked for
  int audio_device = -1;   // wave-in device number; -1 when no sound is asked for
};

// Finds the devices an input name asks for. On failure returns nothing and
// puts the reason in `error`.
std::optional<DshowTarget> ResolveDshowInput(const DshowInputName& name, const DshowDevices& devices,
                                             std::string* error);

// Where the format gets the machine's devices from; replaced by tests. An
// empty function restores the machine's own lists.
using DshowDeviceLister = std::function<DshowDevices()>;
void SetDshowDeviceLister(DshowDeviceLister lister);

// The record the transcoder's registry drives.
const InputFormat& dshow_input_format();

// Hands the record to a registry. Register it alongside "gdicapture".
void register_dshow(InputFormatRegistrar registrar);

}  // namespace quorvane::capture
