/*
 * Runs the advertised listener and the browser as callbacks on one queue, which is why the members
 * need no lock. Browse results pass through handle() to onPeers; accepted sockets hop from an I/O
 * thread through the Handoff to onIncoming. A reported failure on either side arms that side's own
 * restart timer, which builds it anew. Callbacks hold the object weakly, and those of a listener
 * also carry its generation, so that a replaced listener's late calls are recognised.
 */
#include "link/Discovery.h"

#include <asio/ip/v6_only.hpp>
#include <mutex>

#include "base/AsioTcp.h"
#include "base/IoContext.h"
#include "base/SerialQueue.h"
#include "link/internal/PeerList.h"
#include "platform/Facilities.h"

namespace orv::link {

namespace {

// Dual-stack where the machine has IPv6, else IPv4 alone; the port is the system's choice.
std::error_code openAcceptor(asio::ip::tcp::acceptor& acceptor) {
  std::error_code ec;
  for (const auto& any : {asio::ip::tcp::endpoint(asio::ip::address_v6::any(), 0),
                          asio::ip::tcp::endpoint(asio::ip::address_v4::any(), 0)}) {
    // The second round starts afresh: the IPv6 attempt may have failed after open() and left the
    // acceptor open with the wrong protocol.
    ec.clear();
    if (acceptor.is_open()) acceptor.close(ec);
    acceptor.open(any.protocol(), ec);
    // Lets IPv4 peers reach the IPv6 socket too, so that one port serves both families.
    if (!ec && any.address().is_v6()) acceptor.set_option(asio::ip::v6_only(false), ec);
    if (!ec) acceptor.bind(any, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return ec;
  }
  std::error_code ignored;
  acceptor.close(ignored);
  return ec;
}

}  // namespace

// An accept posts to the queue while holding the mutex, and the destructor clears the pointer
// under the same mutex. So a late accept either posts before the destructor goes on or finds
// nullptr and stops.
struct Discovery::Handoff {
  explicit Handoff(base::Queue& q) : queue(&q) {}
  std::mutex mutex;
  base::Queue* queue;
};

// Joins a port and its advertisement, so that they are replaced together. The advertisement is
// declared last and therefore destroyed first: it goes before the port closes.
struct Discovery::Listener {
  std::uint64_t generation;
  asio::ip::tcp::acceptor acceptor;
  std::unique_ptr<platform::DnsSdAdvertisement> advertisement;
};

std::shared_ptr<Discovery> Discovery::create() { return create(Options{}); }

std::shared_ptr<Discovery> Discovery::create(Options options) {
  return std::shared_ptr<Discovery>(new Discovery(std::move(options)));
}

// The initialisers depend on the order of declaration: options_ is filled first, then ownQueue_ is
// made only if no queue was handed in, and queue_ binds to whichever exists.
Discovery::Discovery(Options options)
    : options_(std::move(options)),
      ownQueue_(options_.queue ? nullptr : std::make_unique<base::SerialQueue>("orvelline.discovery")),
      queue_(options_.queue ? *options_.queue : *ownQueue_),
      handoff_(std::make_shared<Handoff>(queue_)) {
  auto& installed = platform::facilities();
  if (!options_.dnsSd) options_.dnsSd = installed.dnsSd;
  if (!options_.interfaces) options_.interfaces = installed.networkInterfaces;
  if (!options_.systemLog) options_.systemLog = installed.systemLog;
}

Discovery::~Discovery() {
  std::lock_guard lock(handoff_->mutex);
  handoff_->queue = nullptr;
}

void Discovery::start(const model::DeviceInfo& me, const TxtDictionary& txt) {
  // Id, name and TXT entries are captured as copies, because the caller's references may have
  // ended when the task runs.
  queue_.async([weak = weak_from_this(), id = me.id, name = me.name, txt] {
    auto self = weak.lock();
    if (!self) return;
    self->myID_ = id;
    self->name_ = name;
    self->txt_ = txt;
    self->startListener();
    self->startBrowser();
  });
}

void Discovery::updateTXT(const std::string& name, const TxtDictionary& txt) {
  queue_.async([weak = weak_from_this(), name, txt] {
    auto self = weak.lock();
    if (!self || !self->listener_) return;
    // A restart after a failure advertises these too, not those of the listener's start.
    self->name_ = name;
    self->txt_ = txt;
    self->listener_->advertisement->update(name, txtData(txt));
  });
}

std::uint16_t Discovery::listenerPort() const {
  if (!listener_) return 0;
  std::error_code ec;
  auto endpoint = listener_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void Discovery::startListener() {
  // The old listener goes first; if no acceptor can be opened, listener_ stays empty and no
  // restart is armed.
  listener_.reset();
  asio::ip::tcp::acceptor acceptor(base::IoContext::shared());
  if (auto ec = openAcceptor(acceptor)) {
    log("Orvelline: listener failed: " + ec.message());
    return;
  }
  std::uint64_t generation = ++listenerGeneration_;
  listener_ = std::make_unique<Listener>(Listener{generation, std::move(acceptor), nullptr});
  // listener_ must already be set here: listenerPort() reads from its acceptor the port the system
  // chose for the bind to 0.
  platform::DnsSdService service{name_, kServiceType, listenerPort(), txtData(txt_)};
  listener_->advertisement = options_.dnsSd->advertise(
      service, queue_, [weak = weak_from_this(), generation](platform::DnsSdState state, const std::string&) {
        // Other states are not logged: waiting for the responder is its own business.
        if (state != platform::DnsSdState::failed) return;
        if (auto self = weak.lock()) self->listenerFailed(generation);
      });
  acceptNext(generation);
}

void Discovery::acceptNext(std::uint64_t generation) {
  listener_->acceptor.async_accept([weak = weak_from_this(), handoff = handoff_, generation](
                                       std::error_code ec, asio::ip::tcp::socket socket) {
    // On an I/O thread: hand over to the queue, where the acceptor lives. The discovery itself
    // is not held here, or its last owner could let go of it (and of the queue) meanwhile.
    asio::error_code released;
    // release() takes the descriptor away from Asio, so the Asio socket's destructor does not
    // close it; -1 stands for a failed accept. The shared_ptr keeps the task copyable, as
    // std::function requires.
    auto accepted = std::make_shared<TcpSocket>(ec ? -1 : socket.release(released));
    std::lock_guard lock(handoff->mutex);
    if (!handoff->queue) return;
    handoff->queue->async([weak, generation, ec, accepted] {
      auto me = weak.lock();
      // The listener may have been replaced while the task waited in the queue; its connection is
      // then not handed on.
      if (!me || !me->listener_ || me->listener_->generation != generation) return;
      if (ec) {
        me->listenerFailed(generation);
        return;
      }
      if (me->onIncoming) me->onIncoming(std::move(*accepted));
      // Checked again because onIncoming is the owner's code and may have changed things. The next
      // accept is armed only now, so a listener has one accept outstanding at a time.
      if (me->listener_ && me->listener_->generation == generation) me->acceptNext(generation);
    });
  });
}

void Discovery::listenerFailed(std::uint64_t generation) {
  // The accept and the advertisement can both report the same listener's failure; the pending
  // timer lets only the first arm a restart. A late report from generation 1 after listener 2 has
  // started fails the comparison and is ignored.
  if (generation != listenerGeneration_ || listenerRestart_.pending()) return;
  listenerRestart_ = queue_.after(kRestartDelay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->startListener();
  });
}

void Discovery::startBrowser() {
  auto weak = weak_from_this();
  browser_ = options_.dnsSd->browse(
      kServiceType, queue_,
      [weak](const std::vector<platform::DnsSdResult>& results) {
        if (auto self = weak.lock()) self->handle(results);
      },
      [weak](platform::DnsSdState state, const std::string& detail) {
        if (auto self = weak.lock()) self->browserState(state, detail);
      });
}

void Discovery::browserState(platform::DnsSdState state, const std::string& detail) {
  log("Orvelline: Browser-Status " + platform::describe(state, detail));
  // Every state is logged, but only a failure leads to a restart, and one already waiting is not
  // pushed back by further failures.
  if (state != platform::DnsSdState::failed || browserRestart_.pending()) return;
  browserRestart_ = queue_.after(kRestartDelay, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    // Ends the old browse before the new one begins; the assignment in startBrowser() alone would
    // create the new one first.
    self->browser_.reset();
    self->startBrowser();
  });
}

void Discovery::handle(const std::vector<platform::DnsSdResult>& results) {
  // The interfaces are asked for again at each change instead of being kept from the start, as
  // they can come and go during the run.
  auto peers = internal::peersFrom(results, myID_, options_.interfaces->list());
  if (onPeers) onPeers(peers);
}

void Discovery::log(const std::string& line) const {
  if (options_.systemLog) options_.systemLog->write(line);
}

}  // namespace orv::link
