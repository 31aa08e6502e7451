/*
 * Carries termination signals into the Qt event loop: the handler writes a byte to a socket pair,
 * and a notifier on the other end leads to quitRequested. The sockets and saved actions are
 * process-wide, so one object at a time may own them.
 */
#include "ui/quit_signals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include <QSocketNotifier>

namespace quorvane::ui {

namespace {

int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction g_previous[3];

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // write is async-signal-safe, unlike emitting a Qt signal here. If the non-blocking socket is
  // full, unread bytes already guarantee a wake-up.
  [[maybe_unused]] ssize_t n = ::write(g_pipe[0], &byte, 1);
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) return;
  notifier_ = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Read(); });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

QuitSignals::~QuitSignals() {
  if (!notifier_) return;
  // The old actions return before the sockets close, so OnSignal cannot write to a closed
  // descriptor.
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  delete notifier_;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void QuitSignals::Read() {
  char bytes[16];
  while (::read(g_pipe[1], bytes, sizeof bytes) > 0) {
  }
  emit quitRequested();
}

}  // namespace quorvane::ui
