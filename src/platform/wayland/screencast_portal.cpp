/*
 * Walks the portal through one screen cast: checks what it offers, creates a session, selects the
 * source, starts the cast and fetches the PipeWire descriptor. The steps build on each other,
 * since the session path from the first is an argument of the later ones. The object being built
 * owns the bus and the descriptor, so an early return gives up whatever was gained so far. A
 * failed attempt also says whether a second one without the restore token is worth making.
 */
#include "platform/wayland/screencast_portal.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <utility>

#include "platform/wayland/portal_bus.h"

namespace quorvane::platform {

namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kScreenCast[] = "org.freedesktop.portal.ScreenCast";

// Source and cursor values are single bits: the portal's offers are masks tested with &, and one
// bit is sent back as the choice.
constexpr guint32 kSourceMonitor = 1;
constexpr guint32 kSourceWindow = 2;
constexpr guint32 kCursorHidden = 1;
constexpr guint32 kCursorEmbedded = 2;
constexpr guint32 kCursorMetadata = 4;
constexpr guint32 kPersistUntilRevoked = 2;
constexpr int kCallMs = 10000;

constexpr PortalWords kWords = {
    "the screen-sharing portal", "screen recording",
    "the desktop has no screen-sharing portal (xdg-desktop-portal is not running)",
    "the desktop's portal offers no screen sharing (no ScreenCast interface)"};

}  // namespace

// Defined here, where PortalBus is complete: the header only declares it, and the unique_ptr needs
// the whole type to delete it.
ScreenCastPortal::ScreenCastPortal() = default;

bool ScreenCastPortal::OffersWindows() {
  PortalBus bus(kScreenCast, kWords);
  std::string error;
  if (!bus.Connect(&error)) return false;
  PortalVariant sources = bus.Property("AvailableSourceTypes", &error);
  // The type is checked first because g_variant_get_uint32 must not be called on a value of
  // another type.
  return sources && g_variant_is_of_type(sources.get(), G_VARIANT_TYPE_UINT32) &&
         (g_variant_get_uint32(sources.get()) & kSourceWindow) != 0;
}

ScreenCastPortal::~ScreenCastPortal() {
  // Still here only if nobody took it. The bus member goes after this body and closes the session.
  if (pipewire_fd_ >= 0) close(pipewire_fd_);
}

// Leaves -1 behind, so the destructor will not close a descriptor that now belongs to the caller.
int ScreenCastPortal::TakePipeWireFd() { return std::exchange(pipewire_fd_, -1); }

std::unique_ptr<ScreenCastPortal> ScreenCastPortal::Open(const ScreenCastRequest& request,
                                                         std::string* error) {
  bool token_rejected = false;
  std::unique_ptr<ScreenCastPortal> portal = OpenOnce(request, error, &token_rejected);
  // At most one retry: without a token the second attempt cannot report a rejected one. After a
  // retry that works, *error may still hold the first attempt's message, so success shows in the
  // pointer alone.
  if (!portal && token_rejected) {
    ScreenCastRequest fresh = request;
    fresh.restore_token.clear();
    portal = OpenOnce(fresh, error, &token_rejected);
  }
  return portal;
}

std::unique_ptr<ScreenCastPortal> ScreenCastPortal::OpenOnce(const ScreenCastRequest& request,
                                                             std::string* error, bool* token_rejected) {
  *token_rejected = false;
  std::unique_ptr<ScreenCastPortal> portal(new ScreenCastPortal());
  portal->bus_ = std::make_unique<PortalBus>(kScreenCast, kWords);
  PortalBus& bus = *portal->bus_;
  if (!bus.Connect(error)) return nullptr;

  PortalVariant version = bus.Property("version", error);
  if (!version) return nullptr;
  const guint32 portal_version = g_variant_get_uint32(version.get());
  PortalVariant sources = bus.Property("AvailableSourceTypes", error);
  if (!sources) return nullptr;
  const guint32 source_type = request.window ? kSourceWindow : kSourceMonitor;
  // An offer of 3 serves monitors and windows; an offer of 1 fails here for a window request,
  // before any session exists.
  if ((g_variant_get_uint32(sources.get()) & source_type) == 0) {
    *error = request.window ? "this desktop can share whole screens only, not single windows"
                            : "the screen-sharing portal cannot share a monitor";
    return nullptr;
  }
  portal->window_ = request.window;
  guint32 cursor_modes = 0;
  if (portal_version >= 2) {
    PortalVariant modes = bus.Property("AvailableCursorModes", error);
    if (!modes) return nullptr;
    cursor_modes = g_variant_get_uint32(modes.get());
  }

  // CreateSession
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  const std::string session_token = bus.NewToken();
  g_variant_builder_add(&options, "{sv}", "session_handle_token",
                        g_variant_new_string(session_token.c_str()));
  PortalVariant results = bus.Request("CreateSession", "creating the session", {}, &options, error);
  if (!results || !bus.TakeSession(results.get(), error)) return nullptr;
  // Borrowed from the bus's own string, so it is good only while the bus lives and keeps this
  // session.
  const char* session = bus.session().c_str();

  // SelectSources: one monitor (or window), the pointer as metadata for us to
  // draw, in the picture or hidden, and a permission kept until revoked.
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(source_type));
  g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
  if (portal_version >= 2) {
    guint32 mode = 0;
    // Metadata comes before embedded, and hidden is the last resort. With the pointer wanted, an
    // offer of 7 gives 4, 3 gives 2 and 1 gives 1. If nothing fits, mode stays 0 and the option is
    // left out.
    if (request.cursor && (cursor_modes & kCursorMetadata)) {
      mode = kCursorMetadata;
    } else if (request.cursor && (cursor_modes & kCursorEmbedded)) {
      mode = kCursorEmbedded;
    } else if (cursor_modes & kCursorHidden) {
      mode = kCursorHidden;
    }
    if (mode != 0) g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(mode));
    portal->cursor_embedded_ = mode == kCursorEmbedded;
    portal->cursor_metadata_ = mode == kCursorMetadata;
  } else {
    // Version 1 portals always embed the pointer.
    portal->cursor_embedded_ = true;
  }
  const bool with_token = portal_version >= 4 && !request.restore_token.empty();
  if (portal_version >= 4) {
    g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
    if (with_token) {
      g_variant_builder_add(&options, "{sv}", "restore_token",
                            g_variant_new_string(request.restore_token.c_str()));
    }
  }
  results = bus.Request("SelectSources", "choosing the monitor", {g_variant_new_object_path(session)},
                        &options, error);
  // With a token sent and the session still open, the token may be to blame, so a retry is
  // suggested. A closed session is final.
  if (!results) {
    *token_rejected = with_token && !bus.closed();
    return nullptr;
  }

  // Start
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  results = bus.Request("Start", "starting the screen cast",
                        {g_variant_new_object_path(session), g_variant_new_string("")}, &options, error);
  // As above, but a user who cancelled must not be asked again. That is recognised by the word
  // "cancelled" in the message, so the wording PortalBus::Request uses for it matters here.
  if (!results) {
    *token_rejected = with_token && !bus.closed() && error->find("cancelled") == std::string::npos;
    return nullptr;
  }
  const gchar* token = nullptr;
  // "&s" points into results; the assignment copies the text before results goes.
  if (g_variant_lookup(results.get(), "restore_token", "&s", &token) && token) portal->restore_token_ = token;

  // Null when the key is missing or has another type; both count as no stream, like an empty
  // array.
  GVariant* streams = g_variant_lookup_value(results.get(), "streams", G_VARIANT_TYPE("a(ua{sv})"));
  if (!streams || g_variant_n_children(streams) == 0) {
    if (streams) g_variant_unref(streams);
    *error = "the screen-sharing portal started no stream";
    return nullptr;
  }
  GVariant* properties = nullptr;
  // Only the first stream is used, as "multiple" was off. "@a{sv}" gives a reference of our own,
  // so properties outlives streams.
  g_variant_get_child(streams, 0, "(u@a{sv})", &portal->stream_.node_id, &properties);
  g_variant_unref(streams);
  gint32 a = 0;
  gint32 b = 0;
  if (g_variant_lookup(properties, "position", "(ii)", &a, &b)) {
    portal->stream_.x = a;
    portal->stream_.y = b;
  }
  if (g_variant_lookup(properties, "size", "(ii)", &a, &b)) {
    portal->stream_.width = a;
    portal->stream_.height = b;
  }
  // Accepts a 64-bit or 32-bit number; with another type the serial stays unset.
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
  // Called directly and not through Request, because the descriptor comes with the method's own
  // reply. It blocks for at most kCallMs.
  GVariant* r = g_dbus_connection_call_with_unix_fd_list_sync(
      bus.connection(), kPortalName, kPortalPath, kScreenCast, "OpenPipeWireRemote",
      g_variant_new("(oa{sv})", session, &options), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallMs,
      nullptr, &fds, nullptr, &e);
  if (!r) {
    *error = bus.CallError("opening the PipeWire connection", e);
    g_error_free(e);
    return nullptr;
  }
  gint32 index = -1;
  g_variant_get(r, "(h)", &index);
  g_variant_unref(r);
  // The "h" value is an index into the list, not a descriptor. g_unix_fd_list_get returns a
  // duplicate, which stays open after the list is released and is ours to close.
  portal->pipewire_fd_ = fds ? g_unix_fd_list_get(fds, index, &e) : -1;
  if (fds) g_object_unref(fds);
  if (portal->pipewire_fd_ < 0) {
    *error = std::string("the screen-sharing portal gave no PipeWire connection") + (e ? ": " : "") +
             (e ? e->message : "");
    if (e) g_error_free(e);
    return nullptr;
  }
  // Anything the session said while we were busy.
  bus.Dispatch();
  // Returning null here destroys portal, which closes the descriptor just obtained.
  if (bus.closed()) {
    *error = "the screen-sharing portal closed the session";
    return nullptr;
  }
  return portal;
}

}  // namespace quorvane::platform
