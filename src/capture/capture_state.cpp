#include "capture/capture_state.h"

#include "capture/frame_form.h"
#include "capture/gdi_capture_context.h"
#include "capture/screen_cast_input.h"
#include "capture/screen_thread.h"
#include "platform/screen_source.h"

namespace quorvane::capture {

CaptureState::CaptureState(Tgdi_capture* ctx) : ctx_(ctx) {}

// Producers see the flag before they are stopped: the sound device's
// callbacks then do nothing, and the screen thread appends nothing more.
CaptureState::~CaptureState() { store_flag(ctx_->Stopped, 1); }

}  // namespace quorvane::capture
