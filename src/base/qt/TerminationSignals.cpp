/*
 * Carries a signal from the handler to the event loop as one byte through a socket pair. The
 * handler can reach only globals, so the descriptors and the previous actions live at file scope.
 * The constructor builds the path from its reading end and installs the handlers last; the
 * destructor restores the old actions before it takes the path down.
 */
#include "base/qt/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv::base {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int pipeEnds[2] = {-1, -1};  // [0] read by the event loop, [1] written by the handler
struct sigaction previous[3];

void handle(int signal) {
  // The handler may interrupt code that is about to read errno, and write() can change it.
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  // A full pipe means a signal is already waiting: this one may be dropped.
  [[maybe_unused]] auto written = ::write(pipeEnds[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  // Non-blocking at both ends: the handler cannot hang on a full buffer, and the read loop ends
  // when the buffer is empty.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) {
    throw std::runtime_error("no socket pair for the termination signals");
  }
  notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
  QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char byte = 0;
    // Several signals may have arrived before one activation; each byte gets its own call.
    while (::read(pipeEnds[0], &byte, 1) == 1) {
      if (onSignal_) onSignal_(byte);
    }
  });
  struct sigaction action {};
  action.sa_handler = handle;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &previous[i]);
}

TerminationSignals::~TerminationSignals() {
  // Must come before the descriptors are closed, or a signal in between would write to a closed
  // one.
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
  delete notifier_;
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  pipeEnds[0] = pipeEnds[1] = -1;
}

}  // namespace orv::base
