/*
 * Talks to the desktop portal over a private session bus connection and turns its asynchronous
 * requests into blocking calls. Connect must come first, as it makes the connection and the main
 * context on which the signals arrive. Request sends a method call and runs that context until the
 * Response signal, a timeout, a stop or the loss of session or bus; TakeSession then keeps the
 * session handle from the results and watches for its closing. Dispatch handles signals between
 * requests, and the destructor closes the session and the connection.
 */
#include "platform/wayland/portal_bus.h"

#include <unistd.h>

#include <utility>

namespace quorvane::platform {

namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kRequest[] = "org.freedesktop.portal.Request";
constexpr char kSession[] = "org.freedesktop.portal.Session";

// A request waits this long for its answer (the portal may be showing the
// user a dialog).
constexpr guint kAnswerSeconds = 180;
constexpr int kCallMs = 10000;

// The answer of one request.
struct Answer {
  bool arrived = false;
  // Read only once arrived is set. It starts non-zero because 0 stands for success.
  guint32 code = 2;
  PortalVariant results;
};

// Runs while Request iterates context_, with user_data pointing at the Answer on Request's stack.
// A second signal is ignored, so the first answer stands.
void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer user_data) {
  auto* answer = static_cast<Answer*>(user_data);
  if (answer->arrived) return;
  GVariant* results = nullptr;
  // The @ format hands out a new reference to the dictionary, which the reset below takes over.
  g_variant_get(parameters, "(u@a{sv})", &answer->code, &results);
  answer->results.reset(results);
  answer->arrived = true;
}

void OnClosed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
              gpointer user_data) {
  *static_cast<bool*>(user_data) = true;
}

gboolean OnTimeout(gpointer user_data) {
  *static_cast<bool*>(user_data) = true;
  // Removes the source after one firing; Request still holds its own reference and drops it later.
  return G_SOURCE_REMOVE;
}

// Makes `context` the thread's default while it lives: signal subscriptions
// made meanwhile are delivered there.
class ThreadDefaultContext {
 public:
  explicit ThreadDefaultContext(GMainContext* context) : context_(context) {
    g_main_context_push_thread_default(context_);
  }
  ~ThreadDefaultContext() { g_main_context_pop_thread_default(context_); }
  ThreadDefaultContext(const ThreadDefaultContext&) = delete;
  ThreadDefaultContext& operator=(const ThreadDefaultContext&) = delete;

 private:
  GMainContext* context_;
};

}  // namespace

PortalBus::~PortalBus() {
  if (connection_) {
    // Unsubscribed first, as the callback writes to closed_ in this object.
    if (closed_subscription_) g_dbus_connection_signal_unsubscribe(connection_, closed_subscription_);
    // A session the portal has already closed needs no Close call. The result is ignored, and the
    // call can hold up destruction for at most kCallMs, 10 seconds.
    if (!session_.empty() && !closed_) {
      GVariant* r =
          g_dbus_connection_call_sync(connection_, kPortalName, session_.c_str(), kSession, "Close", nullptr,
                                      nullptr, G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, nullptr);
      if (r) g_variant_unref(r);
    }
    // Closing is possible because Connect made a connection of its own; the one shared through
    // g_bus_get must not be closed by a single user.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  if (context_) {
    // Let pending callbacks of the subscriptions go before the context does.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(context_);
  }
}

std::string PortalBus::CallError(const char* step, GError* e) const {
  // Separates a portal that is not there from one lacking the interface, method or property, so
  // that each gets its own wording. A null error matches none of these and ends as "unknown error"
  // below.
  if (g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    return words_.no_portal;
  }
  if (g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
      g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
      g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS)) {
    return words_.no_interface;
  }
  return std::string(words_.portal) + " failed (" + step + "): " + (e ? e->message : "unknown error");
}

bool PortalBus::Connect(std::string* error) {
  // A context of its own lets Request and Dispatch run the portal's signals without also running
  // callbacks of the program's default context.
  context_ = g_main_context_new();
  GError* e = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (!address) {
    *error = std::string("no session bus to reach ") + words_.portal + ": " + e->message;
    g_error_free(e);
    return false;
  }
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &e);
  g_free(address);
  if (!connection_) {
    *error = std::string("cannot connect to the session bus: ") + e->message;
    g_error_free(e);
    return false;
  }
  // With exit-on-close set, GLib would end the process when the bus goes away. Request instead
  // checks for a closed connection and reports it.
  g_dbus_connection_set_exit_on_close(connection_, FALSE);
  // Request paths contain the caller's unique name without the colon and with dots as underscores:
  // ":1.42" becomes "1_42".
  std::string name = g_dbus_connection_get_unique_name(connection_);
  if (!name.empty() && name[0] == ':') name.erase(0, 1);
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  sender_ = name;
  return true;
}

PortalVariant PortalBus::Property(const char* name, std::string* error) {
  GError* e = nullptr;
  GVariant* r =
      g_dbus_connection_call_sync(connection_, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties",
                                  "Get", g_variant_new("(ss)", interface_, name), G_VARIANT_TYPE("(v)"),
                                  G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &e);
  if (!r) {
    *error = CallError("reading its properties", e);
    g_error_free(e);
    return nullptr;
  }
  GVariant* value = nullptr;
  // Unpacks the inner value with a reference of its own, so it outlives the reply freed next and
  // belongs to the returned PortalVariant.
  g_variant_get(r, "(v)", &value);
  g_variant_unref(r);
  return PortalVariant(value);
}

std::string PortalBus::NewToken() {
  // The counter keeps tokens apart within this object: process 1234 with next_token_ at 0 yields
  // "quorvane1234_1".
  return "quorvane" + std::to_string(getpid()) + "_" + std::to_string(++next_token_);
}

// Uses up what it is given: the options builder is ended here, and floating values in leading are
// taken over by the argument tuple. Blocks until an outcome is known and returns null with a
// message unless the portal answers with code 0.
PortalVariant PortalBus::Request(const char* method, const char* step, std::vector<GVariant*> leading,
                                 GVariantBuilder* options, std::string* error) {
  const std::string token = NewToken();
  g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  leading.push_back(g_variant_builder_end(options));
  GVariant* args = g_variant_new_tuple(leading.data(), leading.size());

  Answer answer;
  // The path is predicted from sender and token, for example
  // /org/freedesktop/portal/desktop/request/1_42/quorvane1234_1, so that the subscription can
  // stand before the call. Subscribing afterwards could miss a quick answer.
  std::string path = std::string(kPortalPath) + "/request/" + sender_ + "/" + token;
  ThreadDefaultContext thread_default(context_);
  guint subscription =
      g_dbus_connection_signal_subscribe(connection_, kPortalName, kRequest, "Response", path.c_str(),
                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnResponse, &answer, nullptr);
  GError* e = nullptr;
  GVariant* r =
      g_dbus_connection_call_sync(connection_, kPortalName, kPortalPath, interface_, method, args,
                                  G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &e);
  if (!r) {
    g_dbus_connection_signal_unsubscribe(connection_, subscription);
    *error = CallError(step, e);
    g_error_free(e);
    return nullptr;
  }
  const gchar* handle = nullptr;
  // The handle is borrowed from r, so it has to be compared and copied before r is released.
  g_variant_get(r, "(&o)", &handle);
  if (path != handle) {
    // A portal older than the handle_token rule names the request itself.
    g_dbus_connection_signal_unsubscribe(connection_, subscription);
    path = handle;
    subscription =
        g_dbus_connection_signal_subscribe(connection_, kPortalName, kRequest, "Response", path.c_str(),
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnResponse, &answer, nullptr);
  }
  g_variant_unref(r);

  bool timed_out = false;
  GSource* timeout = g_timeout_source_new_seconds(kAnswerSeconds);
  g_source_set_callback(timeout, OnTimeout, &timed_out, nullptr);
  // Attached to context_, so the timeout also wakes the blocking iteration below.
  g_source_attach(timeout, context_);
  auto stopped = [this] { return stop_ && stop_->load(); };
  while (!answer.arrived && !closed_ && !timed_out && !stopped() &&
         !g_dbus_connection_is_closed(connection_)) {
    // Blocks until something on the context is ready. The stop flag is looked at between
    // iterations, so setting it takes effect once the context wakes.
    g_main_context_iteration(context_, TRUE);
  }
  g_source_destroy(timeout);
  g_source_unref(timeout);
  // Must happen before answer goes out of scope, as OnResponse writes to it.
  g_dbus_connection_signal_unsubscribe(connection_, subscription);

  // An answer that did arrive is used even if the session closed or the time ran out in the same
  // iteration.
  if (!answer.arrived) {
    if (closed_) {
      *error = std::string(words_.portal) + " closed the session";
    } else if (timed_out || stopped()) {
      *error = timed_out ? std::string(words_.portal) + " did not answer (" + step + ")" : "stopped";
      // The request may still be pending: withdraw it.
      GVariant* c =
          g_dbus_connection_call_sync(connection_, kPortalName, path.c_str(), kRequest, "Close", nullptr,
                                      nullptr, G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, nullptr);
      if (c) g_variant_unref(c);
    } else {
      *error = "the session bus connection was lost";
    }
    return nullptr;
  }
  // Code 1 is the user's own cancellation and gets its own message; other non-zero codes count as
  // a refusal.
  if (answer.code == 1) {
    *error = std::string(words_.asked) + " was not allowed: the request was cancelled (" + step + ")";
    return nullptr;
  }
  if (answer.code != 0) {
    *error = std::string(words_.asked) + " was refused by the portal (" + step + ")";
    return nullptr;
  }
  return std::move(answer.results);
}

bool PortalBus::TakeSession(GVariant* results, std::string* error) {
  const gchar* handle = nullptr;
  if (!g_variant_lookup(results, "session_handle", "&s", &handle) || !handle) {
    *error = std::string(words_.portal) + " gave no session";
    return false;
  }
  // Copied, because the handle points into results, which the caller may release. From here on the
  // destructor closes this session.
  session_ = handle;
  // Needed while subscribing, so that Closed arrives on context_, where both Request and Dispatch
  // will see it.
  ThreadDefaultContext thread_default(context_);
  closed_subscription_ =
      g_dbus_connection_signal_subscribe(connection_, kPortalName, kSession, "Closed", session_.c_str(),
                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnClosed, &closed_, nullptr);
  return true;
}

void PortalBus::Dispatch() {
  // Runs what is pending without waiting. This is how closed_ gets set while no request is under
  // way.
  while (g_main_context_iteration(context_, FALSE)) {
  }
}

}  // namespace quorvane::platform
