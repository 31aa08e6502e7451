/*
 * Reads one property of a portal interface over the session bus and reduces the outcome to yes or
 * no. The calls are synchronous, so the calling thread waits.
 */
#include "platform/wayland/desktop_portal.h"

#include <gio/gio.h>

#include <memory>

namespace quorvane::platform {
namespace {

struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

// Milliseconds the property call may wait; connecting to the bus is not covered by it.
constexpr int kTimeoutMs = 2000;

}  // namespace

bool DesktopPortalOffers(const std::string& interface) {
  GError* raw_error = nullptr;
  std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  std::unique_ptr<GError, ErrorFree> error(raw_error);
  if (!bus) return false;
  raw_error = nullptr;
  std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface.c_str(), "version"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &raw_error));
  // The first error is null here, so this just takes ownership of the second.
  error.reset(raw_error);
  // The version number itself is not looked at: a D-Bus error, a timeout or a reply of another
  // type all give null.
  return reply != nullptr;
}

}  // namespace quorvane::platform
