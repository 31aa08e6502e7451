/*
 * Binds a set of shortcuts through a portal session and passes each press on to a callback. The
 * constructor connects and starts a thread; Run creates the session, subscribes to presses, binds
 * the shortcuts, reports through bound_ and then iterates the private main context until it is
 * stopped or the session closes. The destructor talks to that thread through stop_ and a wakeup of
 * the context, and joins it before the bus is torn down.
 */
#include "platform/wayland/global_shortcuts_portal.h"

#include <X11/Xlib.h>

#include <utility>

#include "platform/wayland/portal_bus.h"
#include "platform/x11/x11_hotkeys.h"

namespace quorvane::platform {

namespace {

constexpr char kGlobalShortcuts[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";

constexpr PortalWords kWords = {
    "the global shortcuts portal", "registering global hotkeys",
    "the desktop has no portal (xdg-desktop-portal is not running)",
    "the desktop's portal offers no global shortcuts (no GlobalShortcuts interface)"};

// The run's state the Activated handler reads (portal thread only).
struct Listener {
  std::string session;
  // Points at the object's own activated_, which outlives the thread because the destructor joins
  // it.
  const GlobalShortcutsPortal::Activated* activated = nullptr;
};

// The type is checked first because g_variant_get needs a matching format. The two strings are
// borrowed from `parameters`, while `options` is a new reference and must be released. The
// subscription does not filter by session, so the handle is compared here.
void OnActivated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer user_data) {
  const auto* listener = static_cast<const Listener*>(user_data);
  const gchar* session = nullptr;
  const gchar* id = nullptr;
  guint64 timestamp = 0;
  GVariant* options = nullptr;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
  g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, &timestamp, &options);
  g_variant_unref(options);
  if (listener->session == session && *listener->activated) (*listener->activated)(id);
}

}  // namespace

// Modifier bits are 1 for ALT, 2 for CTRL and 4 for SHIFT, written in a fixed order: 6 with a key
// whose keysym is named "a" gives "CTRL+SHIFT+a". A key without a keysym or name gives an empty
// string.
std::string ShortcutTrigger(uint16_t modifiers, uint16_t virtual_key) {
  const unsigned long keysym = VirtualKeyToKeysym(virtual_key);
  const char* name = keysym ? XKeysymToString(keysym) : nullptr;
  if (!name) return {};
  std::string trigger;
  if (modifiers & 2) trigger += "CTRL+";
  if (modifiers & 4) trigger += "SHIFT+";
  if (modifiers & 1) trigger += "ALT+";
  return trigger + name;
}

// connect_error is written before the thread starts and just read by it afterwards, so it needs no
// lock.
struct GlobalShortcutsPortal::Loop {
  PortalBus bus{kGlobalShortcuts, kWords};
  std::string connect_error;
};

GlobalShortcutsPortal::GlobalShortcutsPortal(std::vector<GlobalShortcut> shortcuts, Bound bound,
                                             Activated activated)
    : shortcuts_(std::move(shortcuts)),
      bound_(std::move(bound)),
      activated_(std::move(activated)),
      loop_(std::make_unique<Loop>()) {
  // Connected here, so that the context the thread waits on exists for the
  // destructor to wake; the outcome is told from the thread.
  loop_->bus.Connect(&loop_->connect_error);
  loop_->bus.SetStopFlag(&stop_);
  thread_ = std::thread([this] { Run(); });
}

GlobalShortcutsPortal::~GlobalShortcutsPortal() {
  // The flag is set before the wakeup so that the woken loop sees it. GLib remembers a wakeup that
  // arrives before the thread blocks, so it is not lost. The context may be null when connecting
  // failed.
  stop_ = true;
  if (loop_->bus.context()) g_main_context_wakeup(loop_->bus.context());
  thread_.join();
  loop_.reset();  // closes the session
}

void GlobalShortcutsPortal::Run() {
  PortalBus& bus = loop_->bus;
  auto tell = [this](bool ok, const std::string& message) {
    // Once the destructor has begun, the outcome is no longer reported.
    if (bound_ && !stop_) bound_(ok, message);
  };
  if (!bus.connection()) {
    tell(false, loop_->connect_error);
    return;
  }
  // GDBus delivers a signal on the context that was the thread's default when it was subscribed,
  // so this must precede the subscription below.
  g_main_context_push_thread_default(bus.context());
  std::string error;

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  const std::string session_token = bus.NewToken();
  g_variant_builder_add(&options, "{sv}", "session_handle_token",
                        g_variant_new_string(session_token.c_str()));
  PortalVariant results = bus.Request("CreateSession", "creating the session", {}, &options, &error);
  // Lives on this stack frame while the subscription holds its address, so Run must unsubscribe
  // before it returns.
  Listener listener;
  guint subscription = 0;
  if (results && bus.TakeSession(results.get(), &error)) {
    listener.session = bus.session();
    listener.activated = &activated_;
    // Subscribed before the bind: a desktop may report a press at once.
    subscription = g_dbus_connection_signal_subscribe(
        bus.connection(), kPortalName, kGlobalShortcuts, "Activated", kPortalPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, OnActivated, &listener, nullptr);
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    for (const GlobalShortcut& s : shortcuts_) {
      GVariantBuilder entry;
      g_variant_builder_init(&entry, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&entry, "{sv}", "description", g_variant_new_string(s.description.c_str()));
      // Without a trigger the key is left out, and the choice is the desktop's.
      if (!s.trigger.empty()) {
        g_variant_builder_add(&entry, "{sv}", "preferred_trigger", g_variant_new_string(s.trigger.c_str()));
      }
      g_variant_builder_add(&list, "(sa{sv})", s.id.c_str(), &entry);
    }
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // Replaces the result of CreateSession, so a null from the bind also skips the wait loop
    // below.
    results = bus.Request("BindShortcuts", "binding the shortcuts",
                          {g_variant_new_object_path(bus.session().c_str()), g_variant_builder_end(&list),
                           g_variant_new_string("")},
                          &options, &error);
  }
  tell(results != nullptr, error);
  // Presses come until the object goes or the desktop closes the session.
  while (results && !stop_ && !bus.closed()) g_main_context_iteration(bus.context(), TRUE);
  if (subscription) g_dbus_connection_signal_unsubscribe(bus.connection(), subscription);
  bus.Dispatch();
  g_main_context_pop_thread_default(bus.context());
}

}  // namespace quorvane::platform
