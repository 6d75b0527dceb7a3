// The dialler: one attempt at a time along the dial plan, the first connection whose
// handshake finishes wins.
//
// An attempt is one endpoint over one interface (or any) for 3 s (6 s for the last). Its
// addresses are tried one after the other within that time, IPv4 before IPv6: each is a
// started PeerConnection (label "out", Noise initiator) whose connect may take an equal
// share of the attempt (the last address the rest), so that an address that does not
// answer leaves time for the next. Three kinds of handler decide, and only the first of
// them to act for the address in hand counts:
//   onReady    the completion gets this connection;
//   onClose    this address failed (its error, if any, becomes the last error): the next
//              address, or with none left the next attempt;
//   time-out   the attempt's time is up: the connection's own last error (a failed
//              connect) becomes the last error, the connection is cancelled, next attempt.
// With no attempts left the completion gets no connection and the last error. It is
// called exactly once, on the queue of the connection whose handler decided.
//
// The handlers run on the queues of different connections (and the time-outs on a test's
// queue), so the state of a dial is guarded by one mutex; the completion is called
// outside it.

#include <algorithm>
#include <mutex>

#include "base/AsioTcp.h"
#include "base/SerialQueue.h"
#include "link/Discovery.h"
#include "link/internal/PeerList.h"
#include "platform/Facilities.h"

namespace orv::link {

namespace {

std::string text(const std::optional<base::Error>& error) { return error ? error->text : "nil"; }

// One address of an endpoint, as the network sent it.
struct Target {
  std::string text;
  bool v4 = false;
};

struct Dialling {
  std::mutex mutex;  // guards everything below
  std::vector<internal::DialAttempt> attempts;
  std::size_t next = 0;  // the attempt after the one in hand
  std::optional<base::Error> lastError;
  Discovery::ConnectCompletion completion;  // empty once called
  Discovery::DialOptions options;
  base::Timer timeout;
  // The attempt in hand: its addresses, the next one to try, and the connection of the
  // address in hand, owned here until it wins (then the caller owns it) or the next
  // address replaces it. A handler acts only while its attempt and address are in hand.
  std::uint64_t attemptSerial = 0;
  std::vector<Target> targets;
  std::size_t nextTarget = 0;
  std::shared_ptr<PeerConnection> current;
};

// What a handler leaves to do once the mutex is released.
struct Outcome {
  Discovery::ConnectCompletion completion;
  std::shared_ptr<PeerConnection> winner;
  std::optional<base::Error> error;
  std::vector<std::shared_ptr<PeerConnection>> toStart;
  void run() {
    for (auto& pc : toStart) pc->start();
    if (completion) completion(std::move(winner), std::move(error));
  }
};

void log(const Dialling& d, const std::string& line) {
  if (d.options.systemLog) d.options.systemLog->write(line);
}

// The endpoint's addresses that parse, IPv4 before IPv6, each family in its given order.
std::vector<Target> targetsOf(const platform::DnsSdEndpoint& endpoint) {
  std::vector<Target> out;
  for (const auto& text : endpoint.addresses) {
    std::error_code ec;
    auto address = asio::ip::make_address(text, ec);
    if (!ec) out.push_back({text, address.is_v4()});
  }
  std::stable_partition(out.begin(), out.end(), [](const Target& t) { return t.v4; });
  return out;
}

// The endpoint as the log shows it, with the one address being tried.
std::string describeTarget(platform::DnsSdEndpoint endpoint, const Target& target) {
  endpoint.addresses = {target.text};
  return platform::describe(endpoint);
}

void finishLocked(Dialling& d, std::shared_ptr<PeerConnection> winner, Outcome& out) {
  out.completion = std::move(d.completion);
  d.completion = nullptr;
  d.timeout.cancel();
  d.current.reset();  // the winner belongs to the caller now; a loser may go
  out.error = winner ? std::nullopt : d.lastError;
  out.winner = std::move(winner);
}

void startAttempt(const std::shared_ptr<Dialling>& d, Outcome& out);

void nextAddress(const std::shared_ptr<Dialling>& d, Outcome& out) {
  const internal::DialAttempt& attempt = d->attempts[d->next - 1];
  const std::size_t index = d->nextTarget++;
  const Target target = d->targets[index];
  log(*d, "Orvelline: verbinde " + describeTarget(attempt.endpoint, target) + " über " +
              (attempt.interface ? attempt.interface->name : "beliebig"));
  PeerConnection::Dial dial{target.text, attempt.endpoint.port, std::nullopt};
  if (attempt.interface) dial.requiredInterface = attempt.interface->name;
  PeerConnection::Options options;
  options.label = "out";
  options.initiator = true;
  options.trust = d->options.trust;
  options.timers = d->options.timers;
  const bool last = d->nextTarget == d->targets.size();
  if (!last) options.connectTimeout = attempt.timeoutSeconds / static_cast<double>(d->targets.size());
  auto pc = PeerConnection::create(std::move(dial), std::move(options));
  std::weak_ptr<PeerConnection> weak = pc;
  const std::uint64_t serial = d->attemptSerial;
  auto inHand = [serial, index](const Dialling& state) {
    return state.completion && state.attemptSerial == serial && state.nextTarget == index + 1;
  };

  pc->onReady = [d, weak, inHand] {
    Outcome outcome;
    {
      std::lock_guard lock(d->mutex);
      if (!inHand(*d)) return;
      finishLocked(*d, weak.lock(), outcome);
    }
    outcome.run();
  };
  pc->onClose = [d, inHand](std::optional<base::Error> error) {
    Outcome outcome;
    {
      std::lock_guard lock(d->mutex);
      if (!inHand(*d)) return;
      log(*d, "Orvelline: Versuch fehlgeschlagen: " + text(error));
      if (error) d->lastError = std::move(error);
      if (d->nextTarget < d->targets.size()) {
        nextAddress(d, outcome);
      } else {
        d->timeout.cancel();
        startAttempt(d, outcome);
      }
    }
    outcome.run();
  };
  // Replacing the previous address's connection here is safe: its own handler that got us
  // here holds it until it returns.
  d->current = pc;
  out.toStart.push_back(std::move(pc));
}

void startAttempt(const std::shared_ptr<Dialling>& d, Outcome& out) {
  while (d->next < d->attempts.size()) {
    const internal::DialAttempt& attempt = d->attempts[d->next++];
    ++d->attemptSerial;
    d->targets = targetsOf(attempt.endpoint);
    d->nextTarget = 0;
    if (d->targets.empty()) {
      log(*d, "Orvelline: verbinde " + platform::describe(attempt.endpoint) + " über " +
                  (attempt.interface ? attempt.interface->name : "beliebig"));
      base::Error none = base::makeError(base::Errc::notFound, "no address");
      log(*d, "Orvelline: Versuch fehlgeschlagen: " + none.text);
      d->lastError = std::move(none);
      continue;
    }
    nextAddress(d, out);
    base::Queue& timers = d->options.timers ? *d->options.timers : d->current->queue();
    const std::uint64_t serial = d->attemptSerial;
    d->timeout = timers.after(attempt.timeoutSeconds, [d, serial] {
      Outcome outcome;
      {
        std::lock_guard lock(d->mutex);
        if (!d->completion || d->attemptSerial != serial) return;
        if (d->current) {
          if (auto waited = d->current->lastError()) d->lastError = std::move(waited);
          d->current->cancel();
        }
        log(*d, "Orvelline: Zeitüberschreitung: " + text(d->lastError));
        startAttempt(d, outcome);
      }
      outcome.run();
    });
    return;
  }
  finishLocked(*d, nullptr, out);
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
  Outcome outcome;
  {
    std::lock_guard lock(d->mutex);
    startAttempt(d, outcome);
  }
  outcome.run();
}

}  // namespace orv::link
