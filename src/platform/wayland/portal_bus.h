#pragma once
// A private session-bus connection to the desktop portal
// (org.freedesktop.portal.Desktop) and the request pattern its interfaces
// share: each request method names a Request object whose Response signal
// brings the answer later; the signal is subscribed before the call, on a
// private main context that the waiting thread runs. The portal session a
// CreateSession gave is watched for Closed and closed when the bus goes.
//
// For the portal clients of this layer only (GLib types in the interface).

#include <gio/gio.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace quorvane::platform {

struct PortalVariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using PortalVariant = std::unique_ptr<GVariant, PortalVariantUnref>;

// How the messages name the portal and what it is asked for.
struct PortalWords {
  const char* portal;        // "the screen-sharing portal"
  const char* asked;         // "screen recording"
  const char* no_portal;     // no portal on the bus at all
  const char* no_interface;  // a portal without this interface
};

class PortalBus {
 public:
  PortalBus(const char* interface, PortalWords words) : interface_(interface), words_(words) {}
  // Closes the session (unless the portal closed it) and the connection.
  ~PortalBus();
  PortalBus(const PortalBus&) = delete;
  PortalBus& operator=(const PortalBus&) = delete;

  // Makes the private context and connects; false with a message.
  bool Connect(std::string* error);
  GMainContext* context() const { return context_; }
  GDBusConnection* connection() const { return connection_; }

  // A property of the interface; null with a message.
  PortalVariant Property(const char* name, std::string* error);

  // A fresh token for handle_token and session_handle_token.
  std::string NewToken();

  // Calls `method` with the `leading` arguments (floating references, taken)
  // followed by `options` (handle_token is added), and waits for the
  // Response. The results on success (code 0); else null with a message:
  // cancelled (1), refused (2), the session closed, no answer, lost bus, or
  // stopped through the stop flag.
  PortalVariant Request(const char* method, const char* step, std::vector<GVariant*> leading,
                        GVariantBuilder* options, std::string* error);

  // Takes the session handle from CreateSession's results and watches it for
  // Closed; false with a message when there is none.
  bool TakeSession(GVariant* results, std::string* error);
  const std::string& session() const { return session_; }
  bool closed() const { return closed_; }
  // Runs what is pending on the context without waiting.
  void Dispatch();

  // While waiting for an answer, a set flag ends the wait (after a
  // g_main_context_wakeup of context() from the thread that set it).
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

  // The message for a failed method call.
  std::string CallError(const char* step, GError* e) const;

 private:
  const char* interface_;
  PortalWords words_;
  GMainContext* context_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::string sender_;   // the unique name as request paths spell it
  std::string session_;  // the session's object path once created
  guint closed_subscription_ = 0;
  bool closed_ = false;
  int next_token_ = 0;
  const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace quorvane::platform
