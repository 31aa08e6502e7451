// The sound inputs on Windows: winmm's wave-in devices, in its order, so
// that entry k is wave-in device k. Each device's product name is its name
// and its friendly name.
#include "platform/sound_sources.h"

#include <windows.h>
#include <mmsystem.h>

#include "platform/win32/wasapi_loopback.h"
#include "platform/win32/utf16.h"

namespace quorvane::platform {

// What the computer plays is the default output's loopback, where the
// system offers one (Wine does not).
bool SystemSoundOffered() { return SystemSoundUnavailableReason().empty(); }

std::string SystemSoundUnavailableReason() { return LoopbackUnavailableReason(nullptr); }

std::optional<std::vector<SoundSource>> ListSoundSources() {
  std::vector<SoundSource> sources;
  const UINT count = waveInGetNumDevs();
  for (UINT i = 0; i < count; ++i) {
    WAVEINCAPSW caps{};
    std::string name;
    if (waveInGetDevCapsW(i, &caps, sizeof caps) == MMSYSERR_NOERROR) name = WideToUtf8(caps.szPname);
    sources.push_back(SoundSource{name, name});
  }
  return sources;
}

}  // namespace quorvane::platform
