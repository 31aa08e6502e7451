/*
 * Drives a virtual pointer through libwayland's generic proxy calls, with the protocol's interface
 * tables written out by hand. The constructor connects, collects the seat and the manager from the
 * registry, and asks the manager for a pointer on that seat. MoveTo then sends requests on that
 * pointer, and the destructor gives everything back in reverse order, the connection last.
 * Requests are sent by number, which is their index in the tables, so the tables and the opcode
 * constants must change together.
 */
#include "virtual_pointer.h"

#include <wayland-client.h>

#include <cstring>

namespace quorvane::testing {

namespace {

// The two interfaces of the protocol, as its XML describes them (version 1;
// only the requests matter to a client that sends and never listens).
extern const wl_interface kVirtualPointer;
// libwayland looks up one entry per argument, so this needs as many nulls as the longest signature
// using it: five, for "uuuuu".
const wl_interface* kNoTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface* kCreateTypes[] = {&wl_seat_interface, &kVirtualPointer};
const wl_message kManagerRequests[] = {
    {"create_virtual_pointer", "?on", kCreateTypes},
    {"destroy", "", kNoTypes},
};
const wl_message kPointerRequests[] = {
    {"motion", "uff", kNoTypes},   {"motion_absolute", "uuuuu", kNoTypes},
    {"button", "uuu", kNoTypes},   {"axis", "uuf", kNoTypes},
    {"frame", "", kNoTypes},       {"axis_source", "u", kNoTypes},
    {"axis_stop", "uu", kNoTypes}, {"axis_discrete", "uufi", kNoTypes},
    {"destroy", "", kNoTypes},
};
const wl_interface kVirtualPointer = {"zwlr_virtual_pointer_v1", 1, 9, kPointerRequests, 0, nullptr};
const wl_interface kManager = {"zwlr_virtual_pointer_manager_v1", 1, 2, kManagerRequests, 0, nullptr};

constexpr uint32_t kMotionAbsolute = 1;
constexpr uint32_t kFrame = 4;
constexpr uint32_t kPointerDestroy = 8;
constexpr uint32_t kManagerDestroy = 1;

struct Globals {
  wl_proxy* seat = nullptr;
  wl_proxy* manager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat) {
    globals->seat = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, kManager.name) == 0 && !globals->manager) {
    globals->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kManager, 1));
  }
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

}  // namespace

VirtualPointer::VirtualPointer() {
  display_ = wl_display_connect(nullptr);
  if (!display_) return;
  Globals globals;
  wl_registry* registry = wl_display_get_registry(display_);
  wl_registry_add_listener(registry, &kRegistryListener, &globals);
  // Returns once the globals announced so far have reached OnGlobal, which writes to the local
  // struct; the registry must go before that struct does.
  wl_display_roundtrip(display_);
  wl_registry_destroy(registry);
  seat_ = globals.seat;
  manager_ = globals.manager;
  if (!seat_ || !manager_) return;
  // The null holds the place of the new object's id, the "n" in "?on", which libwayland fills in.
  pointer_ = wl_proxy_marshal_constructor(manager_, 0, &kVirtualPointer, seat_, nullptr);
  if (wl_display_roundtrip(display_) < 0) pointer_ = nullptr;
}

VirtualPointer::~VirtualPointer() {
  if (pointer_) {
    wl_proxy_marshal(pointer_, kPointerDestroy);
    wl_proxy_destroy(pointer_);
  }
  if (manager_) {
    wl_proxy_marshal(manager_, kManagerDestroy);
    wl_proxy_destroy(manager_);
  }
  if (seat_) wl_proxy_destroy(seat_);
  if (display_) {
    // Disconnecting does not flush, so this gets the destroy requests to the compositor first.
    wl_display_roundtrip(display_);
    wl_display_disconnect(display_);
  }
}

bool VirtualPointer::MoveTo(int x, int y, int width, int height) {
  if (!pointer_) return false;
  // The position is a fraction of the extents: x 640 with width 1280 is halfway across. The
  // leading 0 is the timestamp.
  wl_proxy_marshal(pointer_, kMotionAbsolute, 0u, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                   static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  wl_proxy_marshal(pointer_, kFrame);
  return wl_display_roundtrip(display_) >= 0;
}

}  // namespace quorvane::testing
