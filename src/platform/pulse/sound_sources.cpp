/*
 * Asks the PulseAudio server for its capture sources, blocking the caller for at most about two
 * seconds. Each call builds its own mainloop and context, runs the loop on the calling thread and
 * tears everything down again, so nothing is shared between calls. The callbacks fire inside
 * pa_mainloop_iterate and report through a Query on the caller's stack. The availability checks
 * are this same listing with its result reduced to yes or no.
 */
#include "platform/sound_sources.h"

#include <pulse/pulseaudio.h>

#include <memory>

namespace quorvane::platform {
namespace {

// How long we wait for the server, in total, before giving up.
constexpr pa_usec_t kTimeLimit = 2 * PA_USEC_PER_SEC;

struct MainloopDeleter {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextDeleter {
  void operator()(pa_context* c) const {
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct OperationDeleter {
  void operator()(pa_operation* o) const {
    // Cancelling keeps a late reply from calling back into a Query that is gone.
    if (pa_operation_get_state(o) == PA_OPERATION_RUNNING) pa_operation_cancel(o);
    pa_operation_unref(o);
  }
};

struct Query {
  bool timed_out = false;
  bool list_done = false;
  std::vector<SoundSource> sources;
};

void OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  static_cast<Query*>(userdata)->timed_out = true;
}

void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* query = static_cast<Query*>(userdata);
  // The final call has a non-zero eol and carries no source.
  if (eol != 0 || info == nullptr) {
    query->list_done = true;
    return;
  }
  // Order matters: wave_in.cpp uses a device number as an index into this list.
  query->sources.push_back(
      SoundSource{info->name ? info->name : "", info->description ? info->description : ""});
}

}  // namespace

bool SystemSoundOffered() { return SystemSoundUnavailableReason().empty(); }

std::string SystemSoundUnavailableReason() {
  // A running server with no sources gives an empty list, which still counts as available.
  return ListSoundSources().has_value() ? std::string() : "no sound server is running";
}

std::optional<std::vector<SoundSource>> ListSoundSources() {
  std::unique_ptr<pa_mainloop, MainloopDeleter> loop(pa_mainloop_new());
  if (!loop) return std::nullopt;
  pa_mainloop_api* api = pa_mainloop_get_api(loop.get());

  std::unique_ptr<pa_context, ContextDeleter> context(pa_context_new(api, "Quorvane"));
  if (!context) return std::nullopt;

  Query query;
  // One timer covers both connecting and listing; its firing also wakes the blocking iterate calls
  // below.
  pa_time_event* timer =
      pa_context_rttime_new(context.get(), pa_rtclock_now() + kTimeLimit, OnTimeout, &query);
  // The timer belongs to the loop's API; free it before the loop goes.
  auto free_timer = [&] {
    if (timer != nullptr) api->time_free(timer);
    timer = nullptr;
  };

  // No autospawn: a missing server is an answer, not a reason to start one.
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    free_timer();
    return std::nullopt;
  }

  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context.get());
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state) || query.timed_out || pa_mainloop_iterate(loop.get(), 1, nullptr) < 0) {
      free_timer();
      return std::nullopt;
    }
  }

  std::unique_ptr<pa_operation, OperationDeleter> op(
      pa_context_get_source_info_list(context.get(), OnSourceInfo, &query));
  if (!op) {
    free_timer();
    return std::nullopt;
  }
  while (!query.list_done) {
    if (query.timed_out || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get())) ||
        pa_mainloop_iterate(loop.get(), 1, nullptr) < 0) {
      op.reset();
      free_timer();
      return std::nullopt;
    }
  }
  op.reset();
  free_timer();
  // A member is not moved implicitly on return, hence the explicit move.
  return std::move(query.sources);
}

}  // namespace quorvane::platform
