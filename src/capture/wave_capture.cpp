// Placeholder until the sound capture lands: no device can be opened.
#include "capture/wave_capture.h"

namespace quorvane::capture {

bool open_wave(Tgdi_capture*) { return false; }
int create_audio_stream(AVFormatContext*) { return AVERROR(ENOMEM); }
void close_wave(Tgdi_capture*) {}

}  // namespace quorvane::capture
