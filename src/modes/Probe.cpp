/*
 * Drives one connection attempt as a chain of callbacks: a peer list leads to a dial, the dial to
 * a greeting, and the answer to a pairing or to the end. Every step prints through say() or end(),
 * which share one lock and one flag, so whichever ending comes first wins and later lines are
 * dropped. The callbacks hold the probe weakly and do nothing once it is gone.
 */
#include "modes/Probe.h"

#include <cstdio>

#include "modes/ProbeText.h"
#include "modes/SuiteHost.h"
#include "platform/Facilities.h"
#include "services/SystemInfo.h"

namespace orv::modes {

void Probe::run() {
  // Without buffering a line appears at once even when the output goes to a pipe. The call has to
  // come before anything is written to the stream.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  Options options;
  options.print = printToStandardOutput;
  options.exit = [](int status) { endProcess(status); };
  // The pointer is never deleted, so the probe keeps a reference for the life of the process and
  // no destructor runs for it at exit.
  static auto* probe = new std::shared_ptr<Probe>(start(std::move(options)));  // for the whole process
  (void)probe;
}

std::shared_ptr<Probe> Probe::start(Options options) {
  std::shared_ptr<Probe> probe(new Probe(std::move(options)));
  std::weak_ptr<Probe> weak = probe;
  probe->keep_ = link::Discovery::create(probe->options_.discovery);
  // Set before the discovery starts, so that the first list is not missed.
  probe->keep_->onPeers = [weak](const std::vector<link::DiscoveredPeer>& peers) {
    if (auto self = weak.lock()) self->peersChanged(peers);
  };
  const model::DeviceInfo me = services::SystemInfo::deviceInfo("probe-" + services::SystemInfo::newUUID());
  probe->keep_->start(me, {{"id", "probe"}});
  probe->timeout_ = probe->main_.after(kTimeout, [weak] {
    if (auto self = weak.lock()) self->end(kTimedOutLine, 1);
  });
  return probe;
}

Probe::Probe(Options options)
    : options_(std::move(options)),
      trust_(options_.trust ? *options_.trust : link::Trust::shared()),
      main_(options_.main ? *options_.main : base::Queue::main()),
      clock_(options_.clock ? *options_.clock : base::Clock::steady()) {
  // peersChanged() dereferences the store without a check, so an empty one is replaced here.
  if (!options_.defaults) options_.defaults = platform::facilities().defaults;
}

Probe::~Probe() = default;

void Probe::peersChanged(const std::vector<link::DiscoveredPeer>& peers) {
  const std::optional<std::string> wanted = options_.defaults->optionalString(kProbeIDKey);
  if (started_) return;
  const link::DiscoveredPeer* pick = nullptr;
  for (const auto& p : peers) {
    // Without a wanted id the first peer in the list is taken. With one, a list that lacks it
    // changes nothing and the next list is searched again.
    if (!wanted || p.id == *wanted) {
      pick = &p;
      break;
    }
  }
  if (pick == nullptr) return;
  // Set before dialling, so lists that arrive during the dial do not start a second one.
  started_ = true;
  // A copy, because `pick` points into the caller's list and the dial outlasts this call.
  peer_ = *pick;
  say(foundLine(peer_));
  pickedAt_ = clock_.now();
  link::Discovery::DialOptions dial;
  dial.trust = &trust_;
  if (options_.discovery.systemLog) dial.systemLog = options_.discovery.systemLog;
  link::Discovery::connect(
      peer_,
      [weak = weak_from_this()](std::shared_ptr<link::PeerConnection> connection,
                                std::optional<base::Error> error) {
        if (auto self = weak.lock()) self->dialled(std::move(connection), std::move(error));
      },
      std::move(dial));
}

void Probe::dialled(std::shared_ptr<link::PeerConnection> connection, std::optional<base::Error> error) {
  if (!connection) {
    end(noConnectionLine(error), 1);
    return;
  }
  say(connectedLine(clock_.now() - pickedAt_, connection->linkInfo()));
  connection_ = connection;
  std::weak_ptr<Probe> weak = weak_from_this();
  connection->onClose = [weak](std::optional<base::Error>) {
    if (auto self = weak.lock()) self->end(kClosedLine, 0);
  };
  connection->onControl = [weak](const model::Control& message) {
    auto self = weak.lock();
    if (!self) return;
    // The message is captured by value because the handler has returned by the time the main queue
    // runs this.
    self->main_.async([weak, message] {
      if (auto probe = weak.lock()) probe->received(message);
    });
  };
  model::control::Hello hello;
  hello.info = services::SystemInfo::deviceInfo("probe");
  hello.intent = model::Intent::push;
  hello.known = trust_.isTrusted(connection->remoteKey(), peer_.id);
  // Sent only after both handlers are set, so a quick answer finds them in place.
  connection->send(hello);
}

void Probe::received(const model::Control& message) {
  // A PairStart replaces any pairing already running and then falls through to handle(), so the
  // new pairing also gets the message that created it.
  if (std::holds_alternative<model::control::PairStart>(message)) {
    // The pairing reads only the peer's id from its card.
    model::DeviceInfo card = services::SystemInfo::deviceInfo(peer_.id);
    link::Pairing::Options options;
    options.trust = &trust_;
    options.queue = &main_;
    pairing_ = link::Pairing::create(
        connection_, std::move(card), true, [](bool) {}, std::move(options));
    std::weak_ptr<Probe> weak = weak_from_this();
    std::weak_ptr<link::Pairing> weakPairing = pairing_;
    pairing_->onChange = [weak, weakPairing] {
      auto self = weak.lock();
      auto pairing = weakPairing.lock();
      if (self && pairing && pairing->code()) self->say(codeLine(*pairing->code()));
    };
  }
  if (!pairing_) {
    end(answerLine(message), 0);
    return;
  }
  pairing_->handle(message);
}

void Probe::say(std::string_view line) {
  // Testing the flag and printing under one lock keeps a line from slipping out after the final
  // one.
  std::lock_guard lock(outputMutex_);
  if (!ended_) options_.print(line);
}

void Probe::end(std::string_view line, int status) {
  {
    std::lock_guard lock(outputMutex_);
    if (ended_) return;
    ended_ = true;
    options_.print(line);
  }
  // Called with the lock released, so an exit function that leads back into say() or end() does
  // not deadlock.
  options_.exit(status);
}

}  // namespace orv::modes
