#pragma once
// A stand-in ScreenCast portal on a private session bus, for the answers the
// real one in the test desktop never gives: a request cancelled or refused,
// a session closed by the desktop. It answers on a thread of its own.

#include <memory>
#include <string>

namespace quorvane::testing {

class FakePortal {
 public:
  // The request of `method` ("CreateSession", "SelectSources" or "Start")
  // answers with `response` (1 cancelled, 2 refused); a response of -1 closes
  // the session instead of answering. Earlier requests succeed. With
  // `own_name` false the bus has no portal at all.
  FakePortal(std::string method, int response, bool own_name = true);
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  // The bus address, for DBUS_SESSION_BUS_ADDRESS; empty when it failed.
  const std::string& address() const { return address_; }

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::string address_;
};

}  // namespace quorvane::testing
