// The camera input's name ("video=NAME:audio=NAME" and the other orders)
// split and matched against a fixed list of cameras and sound sources whose
// names hold the separators themselves.
#include <cstddef>
#include <cstdint>
#include <string>

#include "capture/dshow_format.h"

using namespace quorvane;

namespace {

capture::DshowDevices Devices() {
  capture::DshowDevices devices;
  platform::VideoDevice camera;
  camera.card_name = "USB Camera: HD:audio=Webcam";
  camera.path = "/dev/video0";
  devices.video.push_back(camera);
  camera.card_name = "";
  camera.path = "/dev/video1";
  devices.video.push_back(camera);
  platform::SoundSource source;
  source.description = "Monitor of Built-in Audio:video=1";
  devices.audio.push_back(source);
  source.description = "Mic";
  devices.audio.push_back(source);
  return devices;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const capture::DshowDevices devices = Devices();
  const std::string name(reinterpret_cast<const char*>(data), size);
  const auto parsed = capture::ParseDshowInputName(name);
  if (!parsed) return 0;
  std::string error;
  capture::ResolveDshowInput(*parsed, devices, &error);
  return 0;
}
