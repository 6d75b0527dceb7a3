/*
 * Runs a client and a server connection against each other in one process and reports what got
 * through. start() listens and dials, clientReady() puts the load on the client from several
 * threads, and the handlers set in accepted() count what the server receives. Either timer leads
 * to finish(), which lets one caller through to result(), where everything is torn down before the
 * report. Callbacks hold the loopback weakly, so a pending timer or connection does not keep it
 * alive; mutex_ covers the state that crosses threads.
 */
#include "modes/Loopback.h"

#include <asio/ip/address_v4.hpp>

#include "base/AsioStrand.h"
#include "base/IoContext.h"

namespace orv::modes {

// Status 1 with 30 frames and the words "Bilder an Decoder übergeben" gives "Layer-Status 1, 30
// Bilder an Decoder übergeben"; the status is printed as its enum number.
std::string layerDetail(const platform::DecodingLayer& layer, int shown, std::string_view words) {
  std::string detail = "Layer-Status " + std::to_string(static_cast<int>(layer.status())) + ", " +
                       std::to_string(shown) + " " + std::string(words);
  if (auto error = layer.error()) detail += ", Fehler: " + *error;
  return detail;
}

// The count must match exactly: 29 of 30 frames is a failure even when the layer reports no error.
bool decoded(const platform::DecodingLayer& layer, int shown, std::size_t expected) {
  return layer.status() != platform::DecodingStatus::failed && shown == static_cast<int>(expected);
}

std::shared_ptr<Loopback> Loopback::start(std::vector<model::VideoPacket> packets, Options options,
                                          std::function<void(LoopResult)> done) {
  // A shared_ptr must own the object before listen() runs, because the callbacks set up there use
  // weak_from_this(); the constructor could not do this work.
  std::shared_ptr<Loopback> loop(new Loopback(std::move(packets), std::move(options), std::move(done)));
  std::weak_ptr<Loopback> weak = loop;
  loop->limitTimer_ = loop->options_.timers->after(kLimitSeconds, [weak] {
    if (auto self = weak.lock()) self->finish();
  });
  if (!loop->listen()) {
    // Without a listener nothing was dialled, so the timer is stopped and `done` runs right here
    // on the caller's thread, before start() returns.
    loop->limitTimer_.cancel();
    auto report = std::move(loop->done_);
    report(LoopResult{});
  }
  return loop;
}

// The initialisers depend on the member order: acceptor_ needs listenerQueue_, and feed_ reads
// options_, so both sources must stay declared first.
Loopback::Loopback(std::vector<model::VideoPacket> packets, Options options,
                   std::function<void(LoopResult)> done)
    : packets_(std::make_shared<const std::vector<model::VideoPacket>>(std::move(packets))),
      options_(std::move(options)),
      done_(std::move(done)),
      acceptor_(base::strandOf(listenerQueue_)),
      feed_(options_.decoding) {
  if (options_.main == nullptr) options_.main = &base::Queue::main();
}

// Destroying a joinable std::thread terminates the process, so senders that result() has not taken
// over are joined here.
Loopback::~Loopback() {
  for (auto& t : senders_) {
    if (t.joinable()) t.join();
  }
}

// Returns a copy taken under the lock. decodeOK and decodeDetail keep their initial values in it,
// since result() fills them only in its own copy.
LoopResult Loopback::counts() const {
  std::lock_guard lock(mutex_);
  return result_;
}

// Binds 127.0.0.1 on a free port, then dials it. False when no listener can be had.
bool Loopback::listen() {
  std::uint16_t port = 0;
  bool ok = false;
  // Runs synchronously so that the port and the outcome are known on return. Port 0 lets the
  // system choose; the real number is read back from the bound endpoint, and each step is skipped
  // once one has failed.
  listenerQueue_.sync([&] {
    std::error_code ec;
    const asio::ip::tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    acceptor_.open(loopback.protocol(), ec);
    if (!ec) acceptor_.bind(loopback, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) port = acceptor_.local_endpoint(ec).port();
    if (ec || port == 0) {
      std::error_code ignored;
      acceptor_.close(ignored);
      return;
    }
    ok = true;
    if (options_.onListening) options_.onListening(port);
    acceptOne();
  });
  if (ok) dial(port);
  return ok;
}

// The loopback's own client is the one connection it takes: the listener closes then, so
// nothing else reaches the unpaired, authorized connection.
void Loopback::acceptOne() {
  acceptor_.async_accept(
      base::IoContext::shared(),
      asio::bind_executor(base::strandOf(listenerQueue_),
                          [weak = weak_from_this()](std::error_code ec, asio::ip::tcp::socket socket) {
                            auto self = weak.lock();
                            // Closing the acceptor in result() also ends a pending accept with an
                            // error, which stops here.
                            if (!self || ec) return;
                            std::error_code ignored;
                            self->acceptor_.close(ignored);
                            self->accepted(std::move(socket));
                          }));
}

void Loopback::accepted(asio::ip::tcp::socket socket) {
  link::PeerConnection::Options o;
  o.label = "test-in";
  o.initiator = false;
  o.trust = options_.trust;
  std::error_code released;
  auto server = link::PeerConnection::create(link::TcpSocket(socket.release(released)), std::move(o));
  server->setAuthorized(true);
  std::weak_ptr<Loopback> weak = weak_from_this();
  std::weak_ptr<link::PeerConnection> weakServer = server;
  // The connection stores this handler, so a strong pointer to the connection inside it would form
  // a cycle and keep it alive.
  server->onControl = [weak, weakServer](const model::Control& message) {
    auto self = weak.lock();
    if (!self) return;
    if (std::holds_alternative<model::control::Ping>(message)) {
      {
        std::lock_guard lock(self->mutex_);
        self->result_.control = true;
      }
      if (auto pc = weakServer.lock()) pc->send(model::control::Pong{1.0});
    } else if (std::holds_alternative<model::control::CursorPos>(message)) {
      std::lock_guard lock(self->mutex_);
      self->result_.cursorMsgs += 1;
    }
  };
  server->onVideo = [weak](base::ByteView body) {
    if (auto self = weak.lock()) self->videoArrived(body);
  };
  {
    std::lock_guard lock(mutex_);
    server_ = server;
  }
  // Started last, so that authorization and both handlers are in place before the first message
  // can arrive.
  server->start();
}

void Loopback::videoArrived(base::ByteView body) {
  feed_.hand(body);
  bool all = false;
  {
    std::lock_guard lock(mutex_);
    result_.video += 1;
    // Equality holds for one arrival only: with 30 packets the 30th arms the settle timer. An
    // empty packet list never gets here, and the limit timer ends the run.
    all = result_.video == static_cast<int>(packets_->size());
  }
  if (all) {
    std::weak_ptr<Loopback> weak = weak_from_this();
    settleTimer_ = options_.timers->after(kSettleSeconds, [weak] {
      if (auto self = weak.lock()) self->finish();
    });
  }
}

void Loopback::dial(std::uint16_t port) {
  link::PeerConnection::Options o;
  o.label = "test-out";
  o.initiator = true;
  o.trust = options_.trust;
  link::PeerConnection::Dial to{"127.0.0.1", port, std::nullopt};
  auto client = link::PeerConnection::create(std::move(to), std::move(o));
  client->setAuthorized(true);
  client->onReady = [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->clientReady();
  };
  {
    std::lock_guard lock(mutex_);
    // Stored before start(), because clientReady() fetches the client from this field and gives up
    // when it is null.
    client_ = client;
  }
  client->start();
}

void Loopback::clientReady() {
  std::shared_ptr<link::PeerConnection> client;
  {
    std::lock_guard lock(mutex_);
    client = client_;
  }
  if (!client) return;
  client->send(model::control::Ping{0});
  std::vector<std::thread> started;
  for (int t = 0; t < kCursorSenders; ++t) {
    started.emplace_back([client, t] {
      // Each sender walks x from 0 to 499/500 = 0.998 at its own y of 0, 0.25, 0.5 or 0.75;
      // together they send 4 * 500 = 2000 messages.
      for (int k = 0; k < kCursorMessagesEach; ++k) {
        client->send(model::control::CursorPos{static_cast<double>(k) / kCursorMessagesEach, t * 0.25, true});
      }
    });
  }
  started.emplace_back([client, packets = packets_] {
    for (const auto& packet : *packets) {
      auto body = packet.serialize();
      // A packet that cannot be serialized is skipped, so the server's count stays short of the
      // total and the limit timer ends the run.
      if (body.ok()) client->sendVideo(*body, [] {});
    }
  });
  std::lock_guard lock(mutex_);
  for (auto& t : started) senders_.push_back(std::move(t));
}

void Loopback::finish() {
  // The exchange lets the first timer through and turns the second away, so one result is
  // scheduled even if both fire together.
  if (finished_.exchange(true)) return;
  std::weak_ptr<Loopback> weak = weak_from_this();
  resultTimer_ = options_.main->after(kResultDelay, [weak] {
    if (auto self = weak.lock()) self->result();
  });
}

void Loopback::result() {
  auto self = shared_from_this();  // the owner may let go as soon as `done` has run
  LoopResult r;
  std::shared_ptr<link::PeerConnection> server, client;
  std::vector<std::thread> senders;
  const platform::DecodingLayer& layer = feed_.layer();
  {
    std::lock_guard lock(mutex_);
    r = result_;
    r.decodeOK = decoded(layer, feed_.shown(), packets_->size());
    r.decodeDetail = layerDetail(layer, feed_.shown(), "Bilder an Decoder übergeben");
    // Connections and threads are moved out so that cancelling and joining happen without mutex_,
    // which the connections' handlers also take.
    server = std::move(server_);
    client = std::move(client_);
    senders = std::move(senders_);
  }
  // The acceptor belongs to the listener's queue, so it is closed there; the captured self keeps
  // it alive until then.
  listenerQueue_.async([self] {
    std::error_code ignored;
    self->acceptor_.close(ignored);
  });
  if (client) client->cancel();
  if (server) server->cancel();
  for (auto& t : senders) t.join();
  if (auto report = std::move(done_)) report(std::move(r));
}

}  // namespace orv::modes
