/*
 * Opens X connections, each with its own error trap, and counts the open ones across the process.
 * XInitThreads runs once, before the first display is opened here, because Xlib has to prepare its
 * locking ahead of other calls.
 */
#include "platform/x11_connection.h"

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>

#include "platform/x11_error_trap.h"

namespace quorvane::platform {

namespace {

std::atomic<int> g_live_connections{0};

void InitThreadsOnce() {
  static std::once_flag once;
  std::call_once(once, [] { XInitThreads(); });
}

}  // namespace

int X11Connection::LiveCount() { return g_live_connections.load(); }

X11Connection::X11Connection(Display* d) : display_(d), trap_(std::make_unique<XErrorTrap>(d)) {}

std::unique_ptr<X11Connection> X11Connection::Open() {
  InitThreadsOnce();
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  // Counted only after a successful open, to match the decrement in the destructor.
  ++g_live_connections;
  return std::unique_ptr<X11Connection>(new X11Connection(d));
}

X11Connection::~X11Connection() {
  // The trap syncs as it goes, so it must go before the connection.
  trap_.reset();
  XCloseDisplay(display_);
  --g_live_connections;
}

long X11Connection::SyncAndTakeError() {
  const int code = trap_->Sync();
  if (code != 0) trap_->Reset();
  return code;
}

}  // namespace quorvane::platform
