#include "platform/x11/x11_connection.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/x11/x11_error_trap.h"

namespace quorvane::platform {

namespace {

std::atomic<int> g_live_connections{0};

// The displays of our connections, so that the process-wide I/O error
// handler keeps quiet about them (the loss is reported through Lost()) and
// leaves any other display to the handler that was there before.
struct OwnDisplays {
  std::mutex mutex;
  std::vector<Display*> displays;
  XIOErrorHandler previous = nullptr;
};

// Never destroyed: a connection may close while the program's statics are
// torn down.
OwnDisplays& Own() {
  static auto* own = new OwnDisplays;
  return *own;
}

int QuietIOError(Display* display) {
  XIOErrorHandler previous = nullptr;
  {
    OwnDisplays& own = Own();
    std::lock_guard lock(own.mutex);
    if (std::find(own.displays.begin(), own.displays.end(), display) != own.displays.end()) return 0;
    previous = own.previous;
  }
  return previous ? previous(display) : 0;
}

// Xlib ends the process once the I/O error handler returns; on our
// connections this takes its place: the loss is noted, and the connection's
// users make no more calls on it (Xlib would keep their requests in a buffer
// that is never sent again, and fail once it is full).
void MarkLost(Display*, void* lost) { static_cast<std::atomic<bool>*>(lost)->store(true); }

void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XIOErrorHandler before = XSetIOErrorHandler(&QuietIOError);
    std::lock_guard lock(Own().mutex);
    Own().previous = before;
  });
}

}  // namespace

int X11Connection::LiveCount() { return g_live_connections.load(); }

X11Connection::X11Connection(Display* d) : display_(d), trap_(std::make_unique<XErrorTrap>(d)) {}

std::unique_ptr<X11Connection> X11Connection::Open() {
  InitOnce();
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  ++g_live_connections;
  std::unique_ptr<X11Connection> connection(new X11Connection(d));
  XSetIOErrorExitHandler(d, &MarkLost, &connection->lost_);
  {
    std::lock_guard lock(Own().mutex);
    Own().displays.push_back(d);
  }
  return connection;
}

X11Connection::~X11Connection() {
  if (Lost()) {
    // After a loss Xlib can hold a call from another thread than the one
    // that met it for ever (XSync here did, with libX11 1.8): the display is
    // left as it is, a small leak once the server has gone.
    trap_->Abandon();
    trap_.reset();
    --g_live_connections;
    return;
  }
  // The trap syncs as it goes, so it must go before the connection.
  trap_.reset();
  XCloseDisplay(display_);
  {
    OwnDisplays& own = Own();
    std::lock_guard lock(own.mutex);
    // One entry: a connection opened meanwhile may have been given the same address.
    auto it = std::find(own.displays.begin(), own.displays.end(), display_);
    if (it != own.displays.end()) own.displays.erase(it);
  }
  --g_live_connections;
}

long X11Connection::SyncAndTakeError() {
  if (Lost()) trap_->Abandon();
  const int code = trap_->Sync();
  if (code != 0) trap_->Reset();
  return code;
}

}  // namespace quorvane::platform
