/*
 * Sends each X protocol error to the trap set on its display, through one process-wide handler and
 * a registry of live traps. A trap registers the address of its own error code, which the handler
 * fills in and Sync reads back, so the registry's mutex guards the codes too. XSync must run
 * before that mutex is taken: the errors it brings in call the handler, which locks it as well.
 */
#include "platform/x11/x11_error_trap.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace quorvane::platform {

namespace {

struct TrapRegistry {
  std::mutex mutex;
  std::vector<std::pair<Display*, int*>> active;  // innermost last
  XErrorHandler previous = nullptr;
};

TrapRegistry& Registry() {
  static TrapRegistry registry;
  return registry;
}

int TrapHandler(Display* display, XErrorEvent* event) {
  XErrorHandler previous = nullptr;
  {
    TrapRegistry& r = Registry();
    std::lock_guard lock(r.mutex);
    // With nested traps on one display the search from the back finds the innermost, and the outer
    // ones do not see the error.
    for (auto it = r.active.rbegin(); it != r.active.rend(); ++it) {
      if (it->first == display) {
        if (*it->second == 0) *it->second = event->error_code;
        return 0;
      }
    }
    previous = r.previous;
  }
  return previous ? previous(display, event) : 0;
}

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display) {
  TrapRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  // Someone (the toolkit, for one) may have put its own handler in since we
  // last looked: put ours back and keep theirs for the other connections.
  XErrorHandler before = XSetErrorHandler(&TrapHandler);
  // When our handler is already in place, `before` is TrapHandler itself; kept as `previous`, it
  // would call itself without end.
  if (before != &TrapHandler) r.previous = before;
  r.active.emplace_back(display_, &error_code_);
}

XErrorTrap::~XErrorTrap() {
  // Errors of requests already sent must arrive while this trap is still registered, or they would
  // go to an outer trap or the previous handler.
  if (display_ && !abandoned_) XSync(display_, False);
  TrapRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  auto it = std::find(r.active.begin(), r.active.end(), std::make_pair(display_, &error_code_));
  if (it != r.active.end()) r.active.erase(it);
}

int XErrorTrap::Sync() {
  if (display_ && !abandoned_) XSync(display_, False);
  TrapRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  return error_code_;
}

void XErrorTrap::Reset() {
  if (display_ && !abandoned_) XSync(display_, False);
  TrapRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  error_code_ = 0;
}

}  // namespace quorvane::platform
