#include "link/Incoming.h"

#include <algorithm>

#include "link/Trust.h"
#include "services/Loc.h"
#include "services/Log.h"
#include "services/SystemInfo.h"

namespace orv::link {

namespace control = model::control;

// What the gate keeps per accepted link.
struct Incoming::Connection {
  std::shared_ptr<PeerLink> link;
  bool helloSeen = false;
  bool counted = true;  // still counted in waiting_
  std::shared_ptr<Pairing> pairing;
  base::Timer greeting;  // closes the link when no hello came in time
};

std::shared_ptr<Incoming> Incoming::create(std::function<std::string()> busyText, Options options) {
  return std::shared_ptr<Incoming>(new Incoming(std::move(busyText), std::move(options)));
}

std::shared_ptr<Incoming> Incoming::create(std::function<std::string()> busyText) {
  return create(std::move(busyText), Options());
}

Incoming::Incoming(std::function<std::string()> busyText, Options options)
    : busyText_(std::move(busyText)),
      trust_(options.trust ? *options.trust : Trust::shared()),
      queue_(options.queue ? *options.queue : base::Queue::main()),
      clock_(options.clock ? *options.clock : base::Clock::steady()),
      makeWindow_(std::move(options.makeWindow)),
      computerName_(options.computerName ? std::move(options.computerName)
                                         : std::function<std::string()>(services::SystemInfo::computerName)) {
}

Incoming::~Incoming() { closeWindow(); }

void Incoming::accept(std::shared_ptr<PeerLink> link) {
  // Beyond the limit the link is never started and is closed at once, without a word, also
  // when the caller still holds it.
  if (waiting_ >= kMaxWaiting) {
    link->cancel();
    return;
  }
  ++waiting_;

  auto c = std::make_shared<Connection>();
  c->link = link;
  connections_.push_back(c);

  std::weak_ptr<Incoming> weakSelf = weak_from_this();
  std::weak_ptr<Connection> weakC = c;
  base::Queue* queue = &queue_;
  link->setOnClose([weakSelf, weakC, queue](const std::optional<base::Error>&) {
    queue->async([weakSelf, weakC] {
      auto self = weakSelf.lock();
      auto conn = weakC.lock();
      if (self && conn) self->closed(conn);
    });
  });
  link->setOnControl([weakSelf, weakC, queue](const model::Control& message) {
    queue->async([weakSelf, weakC, message] {
      auto self = weakSelf.lock();
      auto conn = weakC.lock();
      if (self && conn) self->control(conn, message);
    });
  });
  link->start();

  c->greeting = queue_.after(kGreetingTimeout, [weakC] {
    if (auto conn = weakC.lock(); conn && !conn->helloSeen) conn->link->close();
  });
}

void Incoming::control(const std::shared_ptr<Connection>& c, const model::Control& message) {
  if (auto pairing = c->pairing) {
    pairing->handle(message);  // a finished pairing ignores it
    return;
  }
  // After the first hello the owner's handlers take over; until then only hello counts.
  if (c->helloSeen) return;
  const auto* hello = std::get_if<control::Hello>(&message);
  if (!hello) return;
  c->helloSeen = true;
  c->greeting.cancel();
  if (c->counted) {
    c->counted = false;
    --waiting_;
  }
  c->pairing = received(c, hello->info.cleaned(), hello->intent, hello->known);
}

std::shared_ptr<Pairing> Incoming::received(const std::shared_ptr<Connection>& c,
                                            const model::DeviceInfo& info, model::Intent intent, bool known) {
  // Both sides must trust each other's key; one that only we trust pairs again.
  if (known && trust_.isTrusted(c->link->remoteKey(), info.id)) {
    c->link->setAuthorized(true);
    handOver(c, info, intent);
    return nullptr;
  }
  if (refuse) {
    if (auto reason = refuse(info, intent)) {
      refuseWith(*c, *reason);
      return nullptr;
    }
  }
  if (!pairing_ && clock_.now() > quietUntil_) {
    services::Log::info("Kopplung angefragt von " + info.name);
    std::weak_ptr<Incoming> weakSelf = weak_from_this();
    std::weak_ptr<Connection> weakC = c;
    auto done = [weakSelf, weakC, info, intent](bool success) {
      auto self = weakSelf.lock();
      auto conn = weakC.lock();
      if (self && conn) self->paired(conn, info, intent, success);
    };
    pairing_ = Pairing::create(c->link, info, /*initiator=*/false, std::move(done),
                               {.trust = &trust_, .queue = &queue_, .nonce = {}});
    if (makeWindow_) window_ = makeWindow_(pairing_, /*incoming=*/true);
    return pairing_;
  }
  refuseWith(*c, busyText_());
  return nullptr;
}

void Incoming::paired(const std::shared_ptr<Connection>& c, const model::DeviceInfo& info,
                      model::Intent intent, bool success) {
  closeWindow();
  pairing_.reset();
  if (success) {
    c->link->setAuthorized(true);  // already set by the local confirmation
    handOver(c, info, intent);
    return;
  }
  // Refused here or there, timed out, or the link closed.
  quietUntil_ = clock_.now() + kQuietPeriod;
  const std::string name = computerName_();
  refuseWith(*c, services::wireText("%@ hat die Kopplung abgelehnt.", name));
}

void Incoming::closed(const std::shared_ptr<Connection>& c) {
  if (c->counted) {
    c->counted = false;
    --waiting_;
  }
  auto pairing = c->pairing;
  if (pairing) pairing->cancel();  // a running one fails: quiet period, window closed
  // Another link's close never touches the request in progress.
  if (pairing_ == pairing) {
    closeWindow();
    pairing_.reset();
  }
  release(c);
}

void Incoming::refuseWith(Connection& c, const std::string& reason) {
  c.link->send(control::Reject{reason});
  c.link->close();
}

void Incoming::handOver(const std::shared_ptr<Connection>& c, const model::DeviceInfo& info,
                        model::Intent intent) {
  std::shared_ptr<PeerLink> link = c->link;
  release(c);
  if (onHello) onHello(std::move(link), info, intent);
}

void Incoming::release(const std::shared_ptr<Connection>& c) {
  c->greeting.cancel();
  std::erase(connections_, c);
}

void Incoming::closeWindow() {
  if (auto window = std::move(window_)) window->close();
  window_.reset();
}

}  // namespace orv::link
