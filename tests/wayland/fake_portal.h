#pragma once
// A stand-in desktop portal on a private session bus, for the answers the
// real one in the test desktop never gives: ScreenCast requests cancelled or
// refused, a session closed by the desktop, and a GlobalShortcuts interface
// (the test desktop has none) whose presses the test sends. It answers on a
// thread of its own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::testing {

class FakePortal {
 public:
  // The request of `method` ("CreateSession", "SelectSources", "Start" or
  // "BindShortcuts")
  // answers with `response` (1 cancelled, 2 refused); a response of -1 closes
  // the session instead of answering. Earlier requests succeed. With
  // `own_name` false the bus has no portal at all.
  FakePortal(std::string method, int response, bool own_name = true);
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  // The bus address, for DBUS_SESSION_BUS_ADDRESS; empty when it failed.
  const std::string& address() const { return address_; }

  // The source types and cursor mode the last SelectSources asked for (0
  // when not given). The portal offers monitors and windows, and the pointer
  // hidden, embedded or as metadata.
  void SelectedSources(uint32_t* types, uint32_t* cursor_mode) const;

  // The shortcuts of the last BindShortcuts: id and preferred trigger.
  std::vector<std::pair<std::string, std::string>> BoundShortcuts() const;
  // Sends the client of the last session an Activated signal for `id`.
  bool EmitActivated(const std::string& id);

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::string address_;
};

// Points the session bus (DBUS_SESSION_BUS_ADDRESS) at a stand-in portal's
// bus while it lives, and back to what it was after.
class SessionBus {
 public:
  explicit SessionBus(const std::string& address);
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace quorvane::testing
