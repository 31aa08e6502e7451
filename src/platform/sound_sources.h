#pragma once
// The sound server's capture sources, as the program offers them for
// recording: device number k of the wave-in side is entry k of this list, so
// every caller that maps numbers to sources must use this one function.

#include <optional>
#include <string>
#include <vector>

namespace quorvane::platform {

struct SoundSource {
  std::string name;         // the server's source name, e.g. "sine", "nullsink.monitor"
  std::string description;  // human-readable; used as the device's friendly name
};

// Every capture source of the PulseAudio server, in the order the server
// reports them (source index order), monitor sources included.
// std::nullopt when no server can be reached; never blocks for more than about
// two seconds (no autospawn of a server).
std::optional<std::vector<SoundSource>> ListSoundSources();

// Whether what the computer plays can be recorded (wave-in's
// kWaveSystemSound): the sound server is there to offer its default
// output's monitor (on Windows: the default output offers its loopback).
// False where the system does not offer it.
bool SystemSoundOffered();
// Why SystemSoundOffered() is false, in a few words for a message ("there
// is no sound output device"); empty when it is offered. Asks the system
// afresh, as SystemSoundOffered() does.
std::string SystemSoundUnavailableReason();

}  // namespace quorvane::platform
