/*
 * Asks the desktop's portal, over a private session-bus connection, for a cast of one monitor and
 * for the PipeWire descriptor that carries it. An attempt runs in a fixed order: connect, read the
 * portal's properties, create a session, select sources, start, then open the PipeWire remote. The
 * three session steps send a call and then wait for a separate Response signal, delivered through
 * a main context that belongs to this connection alone. An attempt that fails with a restore token
 * may be followed by one without it.
 */
#include "platform/screencast_portal.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <utility>

namespace quorvane::platform {

namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
// Also the prefix of the request paths that Request predicts.
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kScreenCast[] = "org.freedesktop.portal.ScreenCast";
constexpr char kRequest[] = "org.freedesktop.portal.Request";
constexpr char kSession[] = "org.freedesktop.portal.Session";

constexpr guint32 kSourceMonitor = 1;
// The source and cursor values are bits: they are tested against the masks the portal advertises,
// then sent back as the choice.
constexpr guint32 kCursorHidden = 1;
constexpr guint32 kCursorEmbedded = 2;
constexpr guint32 kPersistUntilRevoked = 2;
// A request waits this long for its answer (the portal may be showing the
// user a dialog).
constexpr guint kAnswerSeconds = 180;
// Bounds the direct reply to a single D-Bus call. The user's decision comes later, in the Response
// signal, and has kAnswerSeconds instead.
constexpr int kCallMs = 10000;

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// Turns a D-Bus error into a message for the user; `step` appears only in the general one. A null
// `e` matches none of the codes and ends as "unknown error".
std::string PortalCallError(const char* step, GError* e) {
  if (g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    return "the desktop has no screen-sharing portal (xdg-desktop-portal is not running)";
  }
  // Reading a property of an interface the portal lacks is commonly answered with INVALID_ARGS, so
  // that code counts as a missing interface too.
  if (g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
      g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
      g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS)) {
    return "the desktop's portal offers no screen sharing (no ScreenCast interface)";
  }
  return std::string("the screen-sharing portal failed (") + step + "): " + (e ? e->message : "unknown error");
}

// The answer of one request.
struct Answer {
  bool arrived = false;
  // Starts as a failure code: only 0 is success, and 1 is a cancelled request.
  guint32 code = 2;
  VariantPtr results;
};

void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer user_data) {
  auto* answer = static_cast<Answer*>(user_data);
  // The first answer stands; a later signal can't replace results already stored.
  if (answer->arrived) return;
  GVariant* results = nullptr;
  // The "@" format hands over a new reference, which `results` then owns, so the dictionary
  // outlives the signal's parameters.
  g_variant_get(parameters, "(u@a{sv})", &answer->code, &results);
  answer->results.reset(results);
  answer->arrived = true;
}

void OnClosed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer user_data) {
  *static_cast<bool*>(user_data) = true;
}

gboolean OnTimeout(gpointer user_data) {
  *static_cast<bool*>(user_data) = true;
  return G_SOURCE_REMOVE;
}

// Makes `context` the thread's default while it lives, so that signal
// subscriptions made meanwhile are delivered there.
class ThreadDefaultContext {
 public:
  // The context must outlive this object, and the pop must happen on the thread that did the push.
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

// The private bus connection and the portal session on it.
struct ScreenCastPortal::Bus {
  // Created by Connect and run only by Request, the end of OpenOnce and the destructor. Signals
  // wait in it until then, so `closed` changes only during those runs.
  GMainContext* context = nullptr;
  GDBusConnection* connection = nullptr;
  std::string sender;   // the unique name as request paths spell it
  std::string session;  // the session's object path once created
  guint closed_subscription = 0;
  // OnClosed writes here through a plain pointer, so a Bus must stay at one address while it is
  // subscribed.
  bool closed = false;
  int next_token = 0;

  ~Bus() {
    // Also runs after a Connect that failed halfway, hence the null checks. The order matters: the
    // session can only be closed while the connection is up, and the context goes last because
    // queued callbacks still belong to it.
    if (connection) {
      if (closed_subscription) g_dbus_connection_signal_unsubscribe(connection, closed_subscription);
      // A session the portal has already reported closed is not closed again. Errors from this
      // call are dropped, as nothing is left to do about them.
      if (!session.empty() && !closed) {
        GVariant* r = g_dbus_connection_call_sync(connection, kPortalName, session.c_str(), kSession, "Close",
                                                  nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, nullptr);
        if (r) g_variant_unref(r);
      }
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    if (context) {
      // Let pending callbacks of the subscriptions go before the context does.
      while (g_main_context_iteration(context, FALSE)) {
      }
      g_main_context_unref(context);
    }
  }

  bool Connect(std::string* error) {
    context = g_main_context_new();
    GError* e = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &e);
    if (!address) {
      *error = std::string("no session bus to reach the screen-sharing portal: ") + e->message;
      g_error_free(e);
      return false;
    }
    connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e);
    g_free(address);
    if (!connection) {
      *error = std::string("cannot connect to the session bus: ") + e->message;
      g_error_free(e);
      return false;
    }
    // Losing the bus must not end the process; Request notices the closed connection and returns
    // an error instead.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    // Request paths spell the unique name without its colon and with underscores for dots: ":1.42"
    // becomes "1_42".
    std::string name = g_dbus_connection_get_unique_name(connection);
    if (!name.empty() && name[0] == ':') name.erase(0, 1);
    for (char& c : name) {
      if (c == '.') c = '_';
    }
    sender = name;
    return true;
  }

  VariantPtr Property(const char* name, std::string* error) {
    GError* e = nullptr;
    GVariant* r = g_dbus_connection_call_sync(connection, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties",
                                              "Get", g_variant_new("(ss)", kScreenCast, name), G_VARIANT_TYPE("(v)"),
                                              G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &e);
    if (!r) {
      *error = PortalCallError("reading its properties", e);
      g_error_free(e);
      return nullptr;
    }
    GVariant* value = nullptr;
    // Unpacks the variant inside the reply and takes its own reference, so the reply can be
    // released at once.
    g_variant_get(r, "(v)", &value);
    g_variant_unref(r);
    return VariantPtr(value);
  }

  // The counter keeps tokens distinct within a connection. In process 1234, OpenOnce uses
  // quorvane1234_1 for the session handle, and CreateSession's request then gets quorvane1234_2.
  std::string NewToken() { return "quorvane" + std::to_string(getpid()) + "_" + std::to_string(++next_token); }

  // Calls a request method whose last argument is the options dictionary
  // (`options` already holds everything but handle_token), and waits for its
  // Response. The answer's results on success (code 0); else a message.
  VariantPtr Request(const char* method, const char* step, GVariant* leading, GVariantBuilder* options,
                     std::string* error) {
    const std::string token = NewToken();
    g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    // Building the arguments consumes `options`, so the caller must initialise the builder again
    // before its next use. A floating `leading` is taken over as well.
    GVariant* args = nullptr;
    if (!leading) {
      args = g_variant_new("(a{sv})", options);
    } else if (std::string(method) == "Start") {
      // Start has the parent window (none) between the session and the options.
      args = g_variant_new("(@osa{sv})", leading, "", options);
    } else {
      args = g_variant_new("(@oa{sv})", leading, options);
    }

    // Lives on the stack while OnResponse holds its address, so each way out after subscribing
    // must unsubscribe first.
    Answer answer;
    // For sender "1_42" and token "quorvane1234_2" this gives
    // /org/freedesktop/portal/desktop/request/1_42/quorvane1234_2. Knowing the path beforehand
    // lets the subscription precede the call; otherwise an answer sent right after the call could
    // be missed.
    std::string path = std::string(kPortalPath) + "/request/" + sender + "/" + token;
    guint subscription = g_dbus_connection_signal_subscribe(connection, kPortalName, kRequest, "Response",
                                                            path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                            OnResponse, &answer, nullptr);
    GError* e = nullptr;
    GVariant* r = g_dbus_connection_call_sync(connection, kPortalName, kPortalPath, kScreenCast, method, args,
                                              G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &e);
    if (!r) {
      g_dbus_connection_signal_unsubscribe(connection, subscription);
      *error = PortalCallError(step, e);
      g_error_free(e);
      return nullptr;
    }
    const gchar* handle = nullptr;
    g_variant_get(r, "(&o)", &handle);
    // `handle` points into `r`, so `r` is released only after the path has been copied.
    if (path != handle) {
      // A portal older than the handle_token rule names the request itself.
      g_dbus_connection_signal_unsubscribe(connection, subscription);
      path = handle;
      subscription = g_dbus_connection_signal_subscribe(connection, kPortalName, kRequest, "Response", path.c_str(),
                                                        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnResponse, &answer,
                                                        nullptr);
    }
    g_variant_unref(r);

    bool timed_out = false;
    GSource* timeout = g_timeout_source_new_seconds(kAnswerSeconds);
    g_source_set_callback(timeout, OnTimeout, &timed_out, nullptr);
    g_source_attach(timeout, context);
    // Each pass blocks until the context has something to dispatch: the Response, the session's
    // Closed signal or the timeout. An answer queued during the call above is picked up on the
    // first pass.
    while (!answer.arrived && !closed && !timed_out && !g_dbus_connection_is_closed(connection)) {
      g_main_context_iteration(context, TRUE);
    }
    // The timer must be gone before `timed_out` leaves scope. Destroying it is also fine when it
    // has already fired and removed itself.
    g_source_destroy(timeout);
    g_source_unref(timeout);
    g_dbus_connection_signal_unsubscribe(connection, subscription);

    if (!answer.arrived) {
      if (closed) {
        *error = "the screen-sharing portal closed the session";
      } else if (timed_out) {
        *error = std::string("the screen-sharing portal did not answer (") + step + ")";
        // The request may still be pending: withdraw it.
        GVariant* c = g_dbus_connection_call_sync(connection, kPortalName, path.c_str(), kRequest, "Close", nullptr,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, nullptr);
        if (c) g_variant_unref(c);
      } else {
        *error = "the session bus connection was lost";
      }
      return nullptr;
    }
    // OpenOnce looks for the word "cancelled" in this message to tell a user's refusal from a
    // rejected token. Rewording it would make a dismissed dialog appear a second time.
    if (answer.code == 1) {
      *error = std::string("screen recording was not allowed: the request was cancelled (") + step + ")";
      return nullptr;
    }
    if (answer.code != 0) {
      *error = std::string("screen recording was refused by the portal (") + step + ")";
      return nullptr;
    }
    return std::move(answer.results);
  }

  void WatchSession() {
    // Needs `session` to be set, and must run while `context` is the thread's default, or the
    // signal would be delivered elsewhere.
    closed_subscription = g_dbus_connection_signal_subscribe(connection, kPortalName, kSession, "Closed",
                                                             session.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                             OnClosed, &closed, nullptr);
  }
};

ScreenCastPortal::ScreenCastPortal() = default;

// Closes the descriptor only if nobody took it.
ScreenCastPortal::~ScreenCastPortal() {
  if (pipewire_fd_ >= 0) close(pipewire_fd_);
}

// Passes ownership to the caller, who must close the descriptor. A second call gives -1.
int ScreenCastPortal::TakePipeWireFd() { return std::exchange(pipewire_fd_, -1); }

std::unique_ptr<ScreenCastPortal> ScreenCastPortal::Open(const ScreenCastRequest& request, std::string* error) {
  bool token_rejected = false;
  std::unique_ptr<ScreenCastPortal> portal = OpenOnce(request, error, &token_rejected);
  // One retry at most, since an attempt without a token never reports one as rejected. When the
  // retry succeeds, *error still holds the first attempt's message, so the returned pointer alone
  // tells success.
  if (!portal && token_rejected) {
    ScreenCastRequest fresh = request;
    fresh.restore_token.clear();
    portal = OpenOnce(fresh, error, &token_rejected);
  }
  return portal;
}

std::unique_ptr<ScreenCastPortal> ScreenCastPortal::OpenOnce(const ScreenCastRequest& request, std::string* error,
                                                             bool* token_rejected) {
  *token_rejected = false;
  std::unique_ptr<ScreenCastPortal> portal(new ScreenCastPortal());
  portal->bus_ = std::make_unique<Bus>();
  Bus& bus = *portal->bus_;
  if (!bus.Connect(error)) return nullptr;
  // Declared after `portal`, so on an early return the context is popped before the Bus that owns
  // it is destroyed.
  ThreadDefaultContext thread_default(bus.context);

  VariantPtr version = bus.Property("version", error);
  if (!version) return nullptr;
  const guint32 portal_version = g_variant_get_uint32(version.get());
  VariantPtr sources = bus.Property("AvailableSourceTypes", error);
  if (!sources) return nullptr;
  if ((g_variant_get_uint32(sources.get()) & kSourceMonitor) == 0) {
    *error = "the screen-sharing portal cannot share a monitor";
    return nullptr;
  }
  // Stays 0 for a version 1 portal, which is not asked for its cursor modes.
  guint32 cursor_modes = 0;
  if (portal_version >= 2) {
    VariantPtr modes = bus.Property("AvailableCursorModes", error);
    if (!modes) return nullptr;
    cursor_modes = g_variant_get_uint32(modes.get());
  }

  // CreateSession
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  const std::string session_token = bus.NewToken();
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session_token.c_str()));
  VariantPtr results = bus.Request("CreateSession", "creating the session", nullptr, &options, error);
  if (!results) return nullptr;
  const gchar* handle = nullptr;
  if (!g_variant_lookup(results.get(), "session_handle", "&s", &handle) || !handle) {
    *error = "the screen-sharing portal gave no session";
    return nullptr;
  }
  // Copied because `handle` points into `results`, which the next request replaces. From here on
  // the destructor has a session to close.
  bus.session = handle;
  const char* session = bus.session.c_str();
  bus.WatchSession();

  // SelectSources: one monitor, the pointer in the picture or hidden, and a
  // permission kept until revoked.
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kSourceMonitor));
  g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
  if (portal_version >= 2) {
    // With modes 3 (hidden and embedded) a wanted pointer gives 2 and an unwanted one gives 1.
    // With modes 1 a wanted pointer still ends up hidden. If neither case applies, mode stays 0
    // and the option is left out, leaving the choice to the portal.
    guint32 mode = 0;
    if (request.cursor && (cursor_modes & kCursorEmbedded)) {
      mode = kCursorEmbedded;
    } else if (cursor_modes & kCursorHidden) {
      mode = kCursorHidden;
    }
    if (mode != 0) g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(mode));
    portal->cursor_embedded_ = mode == kCursorEmbedded;
  } else {
    // Version 1 portals always embed the pointer.
    portal->cursor_embedded_ = true;
  }
  // Older portals are never sent the token, so their failures must not count as a rejection of it.
  const bool with_token = portal_version >= 4 && !request.restore_token.empty();
  if (portal_version >= 4) {
    g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
    if (with_token) {
      g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(request.restore_token.c_str()));
    }
  }
  results = bus.Request("SelectSources", "choosing the monitor", g_variant_new_object_path(session), &options,
                        error);
  // With a token sent, failure here counts as a rejection unless the session was closed, even when
  // the request was cancelled or timed out.
  if (!results) {
    *token_rejected = with_token && !bus.closed;
    return nullptr;
  }

  // Start
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  results = bus.Request("Start", "starting the screen cast", g_variant_new_object_path(session), &options, error);
  // Unlike in SelectSources, a cancelled request is final here: the user has just said no and must
  // not be asked again.
  if (!results) {
    *token_rejected = with_token && !bus.closed && error->find("cancelled") == std::string::npos;
    return nullptr;
  }
  const gchar* token = nullptr;
  if (g_variant_lookup(results.get(), "restore_token", "&s", &token) && token) portal->restore_token_ = token;

  // A value of another type is looked up as null, so it is treated like a missing stream list.
  GVariant* streams = g_variant_lookup_value(results.get(), "streams", G_VARIANT_TYPE("a(ua{sv})"));
  if (!streams || g_variant_n_children(streams) == 0) {
    if (streams) g_variant_unref(streams);
    *error = "the screen-sharing portal started no stream";
    return nullptr;
  }
  GVariant* properties = nullptr;
  // Reads the first stream only, as SelectSources asked for a single source. `properties` gets its
  // own reference and stays valid after the list is released.
  g_variant_get_child(streams, 0, "(u@a{sv})", &portal->stream_.node_id, &properties);
  g_variant_unref(streams);
  gint32 a = 0;
  gint32 b = 0;
  // Position and size are optional; when one is absent, the stream keeps the values it was created
  // with.
  if (g_variant_lookup(properties, "position", "(ii)", &a, &b)) {
    portal->stream_.x = a;
    portal->stream_.y = b;
  }
  if (g_variant_lookup(properties, "size", "(ii)", &a, &b)) {
    portal->stream_.width = a;
    portal->stream_.height = b;
  }
  // Accepts the serial as a 64-bit or 32-bit number and ignores other types.
  if (GVariant* serial = g_variant_lookup_value(properties, "pipewire-serial", nullptr)) {
    if (g_variant_is_of_type(serial, G_VARIANT_TYPE_UINT64)) {
      portal->stream_.serial = g_variant_get_uint64(serial);
    } else if (g_variant_is_of_type(serial, G_VARIANT_TYPE_UINT32)) {
      portal->stream_.serial = g_variant_get_uint32(serial);
    }
    g_variant_unref(serial);
  }
  g_variant_unref(properties);

  // OpenPipeWireRemote
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  GUnixFDList* fds = nullptr;
  GError* e = nullptr;
  // This method replies directly, with no Response signal. The reply holds only an index into the
  // descriptor list that travels beside it.
  GVariant* r = g_dbus_connection_call_with_unix_fd_list_sync(
      bus.connection, kPortalName, kPortalPath, kScreenCast, "OpenPipeWireRemote",
      g_variant_new("(oa{sv})", session, &options), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr,
      &fds, nullptr, &e);
  if (!r) {
    *error = PortalCallError("opening the PipeWire connection", e);
    g_error_free(e);
    return nullptr;
  }
  gint32 index = -1;
  g_variant_get(r, "(h)", &index);
  g_variant_unref(r);
  // The list returns a duplicate, so the descriptor survives the release of the list and belongs
  // to the portal object. A failed lookup gives -1 and sets `e`; without a list `e` stays null.
  portal->pipewire_fd_ = fds ? g_unix_fd_list_get(fds, index, &e) : -1;
  if (fds) g_object_unref(fds);
  if (portal->pipewire_fd_ < 0) {
    *error = std::string("the screen-sharing portal gave no PipeWire connection") + (e ? ": " : "") +
             (e ? e->message : "");
    if (e) g_error_free(e);
    return nullptr;
  }
  // Anything the session said while we were busy.
  while (g_main_context_iteration(bus.context, FALSE)) {
  }
  // A stream whose session has ended meanwhile is of no use, so this late check turns the attempt
  // into a failure.
  if (bus.closed) {
    *error = "the screen-sharing portal closed the session";
    return nullptr;
  }
  return portal;
}

}  // namespace quorvane::platform
