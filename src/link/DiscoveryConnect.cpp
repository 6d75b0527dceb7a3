// The dialler: one attempt at a time along the dial plan, the first connection whose
// handshake finishes wins.
//
// Each attempt is a started PeerConnection (label "out", Noise initiator) with three
// handlers that share one flag; only the first of them to run acts (the flag is atomic:
// a test's time-outs count on another queue than the connection's):
//   onReady    the completion gets this connection;
//   onClose    the attempt failed (its error, if any, becomes the last error): next one;
//   time-out   3 s (6 s for the last attempt) after the start: the connection's own last
//              error (a failed connect) becomes the last error, the connection is
//              cancelled, next one.
// With no attempts left the completion gets no connection and the last error. It is
// called exactly once, on the queue of the connection whose handler decided.

#include <atomic>

#include "link/Discovery.h"
#include "link/internal/PeerList.h"
#include "platform/Facilities.h"

namespace orv::link {

namespace {

std::string text(const std::optional<base::Error>& error) { return error ? error->text : "nil"; }

struct Dialling {
  std::vector<internal::DialAttempt> attempts;
  std::size_t next = 0;
  std::optional<base::Error> lastError;
  Discovery::ConnectCompletion completion;
  Discovery::DialOptions options;
  base::Timer timeout;
  // The connection of the attempt in progress, owned here until it wins (then the caller
  // owns it) or the next attempt replaces it.
  std::shared_ptr<PeerConnection> current;
};

void log(const Dialling& d, const std::string& line) {
  if (d.options.systemLog) d.options.systemLog->write(line);
}

std::optional<asio::ip::tcp::endpoint> firstAddress(const platform::DnsSdEndpoint& endpoint) {
  for (const auto& text : endpoint.addresses) {
    std::error_code ec;
    auto address = asio::ip::make_address(text, ec);
    if (!ec) return asio::ip::tcp::endpoint(address, endpoint.port);
  }
  return std::nullopt;
}

void tryNext(const std::shared_ptr<Dialling>& d);

// Called by the handler that decided, which holds its connection while it runs.
void finishWith(const std::shared_ptr<Dialling>& d, std::shared_ptr<PeerConnection> winner) {
  auto completion = std::move(d->completion);
  d->timeout.cancel();
  d->current.reset();  // the winner belongs to the caller now; a loser may go
  std::optional<base::Error> error = winner ? std::nullopt : d->lastError;
  completion(std::move(winner), std::move(error));
}

void tryNext(const std::shared_ptr<Dialling>& d) {
  if (d->next == d->attempts.size()) {
    finishWith(d, nullptr);
    return;
  }
  const internal::DialAttempt& attempt = d->attempts[d->next++];
  log(*d, "Orvelline: verbinde " + platform::describe(attempt.endpoint) + " über " +
              (attempt.interface ? attempt.interface->name : "beliebig"));
  auto target = firstAddress(attempt.endpoint);
  if (!target) {
    base::Error none = base::makeError(base::Errc::notFound, "no address");
    log(*d, "Orvelline: Versuch fehlgeschlagen: " + none.text);
    d->lastError = std::move(none);
    tryNext(d);
    return;
  }
  PeerConnection::Dial dial{*target, std::nullopt};
  if (attempt.interface) dial.requiredInterface = attempt.interface->name;
  PeerConnection::Options options;
  options.label = "out";
  options.initiator = true;
  options.trust = d->options.trust;
  auto pc = PeerConnection::create(std::move(dial), std::move(options));
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<PeerConnection> weak = pc;

  pc->onReady = [d, done, weak] {
    if (done->exchange(true)) return;
    finishWith(d, weak.lock());
  };
  pc->onClose = [d, done](std::optional<base::Error> error) {
    if (done->exchange(true)) return;
    log(*d, "Orvelline: Versuch fehlgeschlagen: " + text(error));
    if (error) d->lastError = std::move(error);
    tryNext(d);
  };
  base::Queue& timers = d->options.timers ? *d->options.timers : pc->queue();
  d->timeout = timers.after(attempt.timeoutSeconds, [d, done, weak] {
    if (done->exchange(true)) return;
    auto self = weak.lock();
    if (self) {
      if (auto waited = self->lastError()) d->lastError = std::move(waited);
    }
    log(*d, "Orvelline: Zeitüberschreitung: " + text(d->lastError));
    if (self) self->cancel();
    tryNext(d);
  });
  // Replacing the previous attempt's connection here is safe: a handler of its own that
  // got us here holds it until it returns.
  d->current = pc;
  pc->start();
}

}  // namespace

void Discovery::connect(const DiscoveredPeer& peer, ConnectCompletion completion) {
  connect(peer, std::move(completion), DialOptions{});
}

void Discovery::connect(const DiscoveredPeer& peer, ConnectCompletion completion, DialOptions options) {
  auto attempts = internal::dialPlan(peer);
  if (attempts.empty()) {
    completion(nullptr, std::nullopt);
    return;
  }
  if (!options.systemLog) options.systemLog = platform::facilities().systemLog;
  auto d = std::make_shared<Dialling>();
  d->attempts = std::move(attempts);
  d->completion = std::move(completion);
  d->options = std::move(options);
  tryNext(d);
}

}  // namespace orv::link
