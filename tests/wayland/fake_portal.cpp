/*
 * Runs a private D-Bus daemon and plays the desktop portal on it, with canned answers. The
 * constructor fills State, starts a thread on Serve and blocks until Serve has brought up the bus
 * and, if asked to, the portal name. From then on a GLib main loop on that thread dispatches
 * client calls to OnMethod, which records what was asked and emits the answer as a signal. The
 * test thread reads the records and sends presses through the public methods, sharing State under
 * its mutex. The destructor quits the loop and joins the thread, which takes the bus down itself.
 */
#include "fake_portal.h"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quorvane::testing {

namespace {

constexpr char kXml[] = R"xml(
<node>
  <interface name="org.freedesktop.portal.ScreenCast">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectSources">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <method name="OpenPipeWireRemote">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="h" direction="out"/>
    </method>
    <property name="AvailableSourceTypes" type="u" access="read"/>
    <property name="AvailableCursorModes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="BindShortcuts">
      <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

constexpr char kPath[] = "/org/freedesktop/portal/desktop";

}  // namespace

// The constructor sets method, response, own_name, context and loop before the thread starts, and
// they don't change afterwards. The mutex guards what both threads touch later: the session and
// its sender, the bound shortcuts, the source options, ready and address.
struct FakePortal::State {
  std::string method;
  int response = 2;
  bool own_name = true;
  std::string session;
  std::string sender;  // the client of the last session
  std::vector<std::pair<std::string, std::string>> bound;
  guint32 types = 0;  // of the last SelectSources
  guint32 cursor_mode = 0;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GTestDBus* bus = nullptr;
  GDBusConnection* connection = nullptr;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable ready_cv;
  bool ready = false;
  std::string address;
};

namespace {

// Turns a unique bus name into one element of an object path, where neither ':' nor '.' is
// allowed: ":1.42" becomes "1_42".
std::string Escaped(const char* sender) {
  std::string s = sender[0] == ':' ? sender + 1 : sender;
  for (char& c : s) {
    if (c == '.') c = '_';
  }
  return s;
}

// "&s" lends a pointer into the variant, so the text is copied out before the caller drops its
// reference. A key that is missing or not a string gives "".
std::string OptionString(GVariant* options, const char* key) {
  const char* value = nullptr;
  return g_variant_lookup(options, key, "&s", &value) && value ? value : "";
}

// Follows the portal's request pattern: the call returns only a request path, and the outcome
// comes as a Response signal on that path. The signal goes out before the return value, so a
// client must work out the path from its own handle_token and subscribe before it calls.
void OnMethod(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
              const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
              gpointer user_data) {
  auto* state = static_cast<FakePortal::State*>(user_data);
  if (g_strcmp0(method, "OpenPipeWireRemote") == 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               "no PipeWire here");
    return;
  }
  // The options are the last argument of each method that gets here: index 0 for CreateSession, 1
  // for SelectSources, 2 for Start, 3 for BindShortcuts.
  GVariant* options = g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
  const std::string path =
      std::string(kPath) + "/request/" + Escaped(sender) + "/" + OptionString(options, "handle_token");
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  if (g_strcmp0(method, "CreateSession") == 0) {
    std::lock_guard lock(state->mutex);
    state->session = std::string(kPath) + "/session/" + Escaped(sender) + "/" +
                     OptionString(options, "session_handle_token");
    state->sender = sender;
    g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(state->session.c_str()));
  }
  if (g_strcmp0(method, "SelectSources") == 0) {
    std::lock_guard lock(state->mutex);
    // A lookup leaves its output untouched when the key is absent, so without this reset the
    // values of an earlier call would show through.
    state->types = 0;
    state->cursor_mode = 0;
    g_variant_lookup(options, "types", "u", &state->types);
    g_variant_lookup(options, "cursor_mode", "u", &state->cursor_mode);
  }
  if (g_strcmp0(method, "BindShortcuts") == 0) {
    GVariant* list = g_variant_get_child_value(parameters, 1);
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    const gchar* id = nullptr;
    GVariant* shortcut = nullptr;
    std::lock_guard lock(state->mutex);
    state->bound.clear();
    // The id is borrowed from the list and copied by emplace_back; the options come as a new
    // reference in each round, hence the unref.
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &shortcut)) {
      state->bound.emplace_back(id, OptionString(shortcut, "preferred_trigger"));
      g_variant_unref(shortcut);
    }
    g_variant_unref(list);
  }
  g_variant_unref(options);
  // Only the configured method gets another code. With "Start" and 1, CreateSession and
  // SelectSources answer 0 and Start answers 1; an empty method matches no call, so each request
  // succeeds.
  guint32 code = 0;
  if (state->method == method) {
    if (state->response < 0) {
      // The session is read without the lock because only this thread writes it.
      g_dbus_connection_emit_signal(connection, sender, state->session.c_str(),
                                    "org.freedesktop.portal.Session", "Closed",
                                    g_variant_new("(a{sv})", nullptr), nullptr);
      // No Response will consume the builder on this path, so it is freed here. The call itself
      // still returns its request path.
      g_variant_builder_clear(&results);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
      return;
    }
    code = static_cast<guint32>(state->response);
  }
  // Addressed to the caller alone; building the tuple also consumes the results builder.
  g_dbus_connection_emit_signal(connection, sender, path.c_str(), "org.freedesktop.portal.Request",
                                "Response", g_variant_new("(ua{sv})", code, &results), nullptr);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
}

// Serves both interfaces, so they report the same version. The last return is reached for
// AvailableSourceTypes, the one property left in the XML.
GVariant* OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                     gpointer) {
  if (g_strcmp0(name, "version") == 0) return g_variant_new_uint32(4);
  // Pointer hidden, embedded or as metadata.
  if (g_strcmp0(name, "AvailableCursorModes") == 0) return g_variant_new_uint32(7);
  // Monitors and windows.
  return g_variant_new_uint32(3);
}

void Serve(FakePortal::State* state) {
  // GDBus delivers calls to the context that is the thread's default when an object is registered,
  // so this must come before the registration below.
  g_main_context_push_thread_default(state->context);
  // GTestDBus sets the variable for this process; the test process keeps its own.
  const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A copy, since changing the variable may invalidate the pointer from getenv; afterwards that
  // pointer only tells whether the variable was set.
  const std::string saved = before ? before : "";
  state->bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(state->bus);
  const char* address = g_test_dbus_get_bus_address(state->bus);
  if (before) {
    setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  if (address) {
    state->connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {OnMethod, OnProperty, nullptr, {}};
  bool ok = state->connection != nullptr;
  if (ok && state->own_name) {
    // Both interfaces are registered before the name is requested, so a client that sees the name
    // finds the objects already there.
    for (int i = 0; i < 2; ++i) {
      ok = ok && g_dbus_connection_register_object(state->connection, kPath, info->interfaces[i], &vtable,
                                                   state, nullptr, nullptr) != 0;
    }
    GVariant* r = g_dbus_connection_call_sync(state->connection, "org.freedesktop.DBus",
                                              "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ok = ok && r != nullptr;
    if (r) g_variant_unref(r);
  }
  {
    // Ready is set on failure too, or the constructor would wait forever; the address left empty
    // is what tells of the failure. Without own_name a working connection is enough, and the
    // address is published for a bus with no portal.
    std::lock_guard lock(state->mutex);
    state->ready = true;
    if (ok && address) state->address = address;
  }
  state->ready_cv.notify_all();
  g_main_loop_run(state->loop);
  if (state->connection) {
    g_dbus_connection_close_sync(state->connection, nullptr, nullptr);
    g_object_unref(state->connection);
  }
  g_dbus_node_info_unref(info);
  g_test_dbus_down(state->bus);
  g_object_unref(state->bus);
  // Taking the test bus down clears the variable, so it is put back a second time.
  if (before) {
    setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  g_main_context_pop_thread_default(state->context);
}

}  // namespace

// The wait checks ready under the mutex, so a notification sent before the wait starts isn't lost.
// The address is then copied once, and address() needs no lock.
FakePortal::FakePortal(std::string method, int response, bool own_name) : state_(std::make_unique<State>()) {
  state_->method = std::move(method);
  state_->response = response;
  state_->own_name = own_name;
  state_->context = g_main_context_new();
  state_->loop = g_main_loop_new(state_->context, FALSE);
  state_->thread = std::thread(Serve, state_.get());
  std::unique_lock lock(state_->mutex);
  state_->ready_cv.wait(lock, [&] { return state_->ready; });
  address_ = state_->address;
}

void FakePortal::SelectedSources(uint32_t* types, uint32_t* cursor_mode) const {
  std::lock_guard lock(state_->mutex);
  *types = state_->types;
  *cursor_mode = state_->cursor_mode;
}

std::vector<std::pair<std::string, std::string>> FakePortal::BoundShortcuts() const {
  std::lock_guard lock(state_->mutex);
  return state_->bound;
}

// Returns false before any CreateSession. True means the signal was handed to the connection, not
// that the client has received it.
bool FakePortal::EmitActivated(const std::string& id) {
  std::string session;
  std::string sender;
  {
    std::lock_guard lock(state_->mutex);
    session = state_->session;
    sender = state_->sender;
  }
  // The connection is read without the lock: Serve sets it before ready and drops it only after
  // the destructor's quit.
  if (!state_->connection || session.empty()) return false;
  return g_dbus_connection_emit_signal(state_->connection, sender.c_str(), kPath,
                                       "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                       g_variant_new("(ost@a{sv})", session.c_str(), id.c_str(), guint64{0},
                                                     g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                       nullptr) != FALSE;
}

FakePortal::~FakePortal() {
  // Through the loop's own context, so that a quit can never come before
  // the loop runs.
  g_main_context_invoke(
      state_->context,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state_->loop);
  // Serve uses the loop and the context until it returns, so both are released only after the
  // join.
  state_->thread.join();
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
}

SessionBus::SessionBus(const std::string& address) {
  // An unset variable stays distinct from an empty one, so the destructor knows whether to restore
  // or to unset.
  if (const char* v = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = v;
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

SessionBus::~SessionBus() {
  if (saved_) {
    setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace quorvane::testing
