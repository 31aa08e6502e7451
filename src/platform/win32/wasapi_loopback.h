#pragma once
// The default output's loopback on Windows (WASAPI, shared mode): the
// packets of what it plays, for LoopbackWaveIn (loopback_wave_in.h).

#include <memory>
#include <string>

#include "platform/loopback_wave_in.h"

namespace quorvane::platform {

// Opens the default render device's loopback on the calling thread (which
// it joins to COM's multithreaded apartment for as long as the source
// lives); null, with a wave-in result code and the reason, when it cannot.
std::unique_ptr<LoopbackPackets> OpenWasapiLoopback(unsigned* code, std::string* why);

// Why the default output's loopback cannot be recorded in `format` (any
// recording format when null), in a few words; empty when it can. Opens it
// once, on a thread of its own.
std::string LoopbackUnavailableReason(const WaveFormat* format);

}  // namespace quorvane::platform
