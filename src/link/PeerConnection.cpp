/*
 * Carries length-prefixed frames over one TCP socket, dialled or accepted, first for the Noise
 * handshake and then for sealed control, video and audio. Reading is a loop on the connection's
 * own queue: readHeader(), the reader's verdict, readBody(), then Io::handle(), until closed_ is
 * set. Senders on any thread seal under sendLock_ and pass the frame to enqueue(), which writes it
 * directly or leaves it to the queue's writer. Where both locks are held, sendLock_ is taken
 * before outMutex_. All endings meet in finish(), which closes the socket, cancels the timers and
 * fires onClose once.
 */
#include "link/PeerConnection.h"

#include <sys/socket.h>

#include <array>
#include <cstring>

#include "base/AsioStrand.h"
#include "base/AsioTcp.h"
#include "base/Clock.h"
#include "base/Overloaded.h"
#include "base/SerialQueue.h"
#include "link/NoiseCipher.h"
#include "link/Trust.h"
#include "link/internal/ConnectionLink.h"
#include "link/internal/FrameReader.h"
#include "link/internal/RefusalText.h"
#include "link/internal/TcpOptions.h"
#include "model/WireJson.h"
#include "platform/Facilities.h"
#include "services/Log.h"

namespace orv::link {
namespace {

using internal::FrameHeader;
using internal::FrameReader;
using model::FrameKind;

// The prologue both sides mix into the handshake: a peer of another protocol version
// fails at the second message.
constexpr std::string_view kPrologue = "Orvelline/2";
// Seconds from close()'s bye to dropping the connection, and from the clear refusal to
// the end.
constexpr double kCloseDelay = 0.15;
constexpr double kRefusalDelay = 0.3;
// Seconds without a byte in the middle of a frame before the peer counts as stalled.
constexpr double kStallSeconds = 10;
// One write hands at most this many frames, or bytes, to the kernel.
constexpr std::size_t kMaxBatchFrames = 64;
constexpr std::size_t kMaxBatchBytes = 1u << 20;
// A receive buffer this much larger than the frame in hand is given back.
constexpr std::size_t kKeepBodyBytes = 4u << 20;

// An IPv6 address is put in brackets so that its own colons stay apart from the port's, as in
// "[::1]:80".
std::string endpointText(const asio::ip::tcp::endpoint& endpoint) {
  const auto& address = endpoint.address();
  std::string host = address.to_string();
  if (address.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(endpoint.port());
}

// A dialling socket has no remote endpoint yet, so its text comes from the Dial, going through the
// parsed address to get the same format as an accepted one. An address that does not parse is
// shown as given, and an accepted peer that is already gone shows as "?".
std::string remoteTextOf(const PeerConnection::Transport& transport, const asio::ip::tcp::socket& socket) {
  if (const auto* dial = std::get_if<PeerConnection::Dial>(&transport)) {
    asio::error_code ec;
    auto address = asio::ip::make_address(dial->address, ec);
    if (ec) return dial->address + ":" + std::to_string(dial->port);
    return endpointText(asio::ip::tcp::endpoint(address, dial->port));
  }
  asio::error_code ec;
  auto remote = socket.remote_endpoint(ec);
  return ec ? std::string("?") : endpointText(remote);
}

// The connection's socket: the accepted one, taken over, or a new one to dial with.
asio::ip::tcp::socket socketFor(PeerConnection::Transport& transport, const base::Strand& strand) {
  asio::ip::tcp::socket socket(strand);
  if (auto* accepted = std::get_if<TcpSocket>(&transport); accepted && accepted->valid()) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    ::getsockname(accepted->descriptor(), reinterpret_cast<sockaddr*>(&local), &length);
    // assign() must be told the protocol of the descriptor, which the local address reveals. If
    // getsockname fails, the zeroed family is not AF_INET6 and IPv4 is taken.
    auto protocol = local.ss_family == AF_INET6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4();
    asio::error_code ec;
    socket.assign(protocol, accepted->descriptor(), ec);
    if (!ec) accepted->release();  // the socket owns it now; else the TcpSocket closes it
  }
  return socket;
}

base::Error networkError(const asio::error_code& ec) { return base::makeError(base::Errc::io, ec.message()); }

// A completion handler for the connection's queue that is also marked as a continuation:
// the reads and writes of one connection follow each other, so a completion that is
// ready at once runs next on the same thread instead of waking another one.
template <class Fn>
class OnQueue {
 public:
  using executor_type = base::Strand;
  OnQueue(executor_type strand, Fn fn) : strand_(std::move(strand)), fn_(std::move(fn)) {}
  // Asio finds the handler's executor through this type and method and runs the completion there,
  // so fn_ runs on the connection's strand without a bind_executor around it.
  executor_type get_executor() const noexcept { return strand_; }
  template <class... Args>
  void operator()(Args&&... args) {
    fn_(std::forward<Args>(args)...);
  }
  friend bool asio_handler_is_continuation(OnQueue*) { return true; }

 private:
  executor_type strand_;
  Fn fn_;
};

}  // namespace

// The queue is declared first because the socket is built from its strand, and members are
// destroyed in reverse, so the queue outlives the socket and the buffers.
struct PeerConnection::Io {
  // Takes from both arguments: the ephemeral key is moved out of the options, and an accepted
  // descriptor out of the transport. The label is only read, since the connection still needs it
  // afterwards.
  Io(const std::string& label, bool initiator, Options& options, Transport& transport)
      : queue("orvelline." + label),
        reader(initiator,
               NoiseXX(initiator, (options.trust != nullptr ? *options.trust : Trust::shared()).identity(),
                       base::asBytes(kPrologue), std::move(options.ephemeral))),
        socket(socketFor(transport, base::strandOf(queue))) {}

  static void handle(PeerConnection& self, FrameReader::Outcome outcome);

  base::SerialQueue queue;
  // Read on the queue only. The buffers come before the socket, which goes first.
  FrameReader reader;
  std::array<std::uint8_t, internal::kHeaderBytes> headerBytes{};
  FrameHeader header;
  std::unique_ptr<std::uint8_t[]> body;
  std::size_t bodyCapacity = 0;
  // Serves both the header and the body, which are read one after the other; readHeader() and
  // readBody() reset it.
  std::size_t got = 0;                        // bytes of the current header or body read so far
  std::vector<asio::const_buffer> unwritten;  // what of the frames in flight is still to write
  std::size_t unwrittenFirst = 0;             // index of the first buffer still to write
  asio::ip::tcp::socket socket;

  // Empty until the handshake is established; sendSealed() drops whatever comes before that.
  std::optional<NoiseCipher> tx;  // under sendLock_
  // Under infoMutex_.
  std::optional<asio::ip::tcp::endpoint> local;
  std::optional<asio::ip::tcp::endpoint> remote;
};

std::shared_ptr<PeerConnection> PeerConnection::create(Transport transport, Options options) {
  // The handlers and timers hold weak_from_this(), which works only when a shared_ptr owns the
  // object.
  return std::shared_ptr<PeerConnection>(new PeerConnection(std::move(transport), std::move(options)));
}

// io_ has to be initialised before onClose, timers_ and remoteText_, which are built from it, and
// before label_ moves the label that Io reads. The Dial is moved out in the body, after
// remoteTextOf() has used it.
PeerConnection::PeerConnection(Transport transport, Options options)
    : io_(std::make_unique<Io>(options.label, options.initiator, options, transport)),
      onClose(io_->queue),
      label_(std::move(options.label)),
      initiator_(options.initiator),
      connectTimeout_(options.connectTimeout),
      timers_(options.timers != nullptr ? *options.timers : static_cast<base::Queue&>(io_->queue)),
      clock_(options.clock != nullptr ? *options.clock : base::Clock::steady()),
      remoteText_(remoteTextOf(transport, io_->socket)) {
  if (auto* dial = std::get_if<Dial>(&transport)) dial_ = std::move(*dial);
}

base::SerialQueue& PeerConnection::queue() { return io_->queue; }

base::Queue& PeerConnection::callbackQueue() { return queue(); }

PeerConnection::~PeerConnection() {
  // Pending operations end with "aborted"; their handlers find the connection gone.
  asio::error_code ec;
  io_->socket.close(ec);
}

// The timer may run on another queue (options.timers), so the callback hops to the connection's
// strand before it touches any state. A timer that is cancelled after it fired but before the
// posted step ran still calls fn, so functions used here must check the state themselves, as
// connectTimedOut() and watchdogFired() do; finish() ignores a second call.
base::Timer PeerConnection::after(double seconds, void (PeerConnection::*fn)()) {
  return timers_.after(seconds, [weak = weak_from_this(), fn, strand = base::strandOf(io_->queue)] {
    asio::post(strand, [weak, fn] {
      if (auto self = weak.lock()) (self.get()->*fn)();
    });
  });
}

// ---- start and connect (on the queue) ----

void PeerConnection::start() {
  asio::post(base::strandOf(io_->queue), [weak = weak_from_this()] {
    auto self = weak.lock();
    // cancel() may have been posted before start(), in which case nothing is dialled.
    if (!self || self->closed_) return;
    if (self->dial_) {
      Dial dial = std::move(*self->dial_);
      self->dial_.reset();
      self->connect(std::move(dial));
    } else {
      (void)internal::applyTcpOptions(self->io_->socket);  // inherited from the listener already, mostly
      self->connected();
    }
  });
}

void PeerConnection::connect(Dial dial) {
  asio::error_code ec;
  const asio::ip::tcp::endpoint target(asio::ip::make_address(dial.address, ec), dial.port);
  if (ec) {
    connectFailed(base::makeError(base::Errc::invalidInput, "not an address: " + dial.address));
    return;
  }
  // Opened by hand rather than by async_connect, so that the TCP options and the interface binding
  // are in place before the connection attempt begins.
  io_->socket.open(target.protocol(), ec);
  if (ec) {
    connectFailed(networkError(ec));
    return;
  }
  (void)internal::applyTcpOptions(io_->socket);  // an option the kernel lacks is no reason to fail
  if (dial.requiredInterface) {
    auto bound = internal::bindToInterface(io_->socket, *dial.requiredInterface, target,
                                           *platform::facilities().networkInterfaces);
    if (!bound) {
      connectFailed(bound.error());
      return;
    }
  }
  connecting_ = true;
  connectTimer_ = after(connectTimeout_, &PeerConnection::connectTimedOut);
  io_->socket.async_connect(target,
                            asio::bind_executor(base::strandOf(io_->queue),
                                                [weak = weak_from_this()](const asio::error_code& error) {
                                                  auto self = weak.lock();
                                                  if (!self || self->closed_) return;
                                                  // Cleared before the timer is cancelled, so a
                                                  // time-out step already posted to the strand finds
                                                  // no dial in progress and does nothing.
                                                  self->connecting_ = false;
                                                  self->connectTimer_.cancel();
                                                  if (error) {
                                                    self->connectFailed(networkError(error));
                                                    return;
                                                  }
                                                  self->connected();
                                                }));
}

void PeerConnection::connectTimedOut() {
  // finish() closes the socket, which completes the pending async_connect with an error; its
  // handler then sees closed_ and returns, so the time-out stays the reported reason.
  if (connecting_ && !closed_) connectFailed(networkError(asio::error::timed_out));
}

// A dial that did not come up ends the connection with its reason, which the dialler
// also finds in lastError().
void PeerConnection::connectFailed(base::Error error) {
  {
    std::lock_guard lock(infoMutex_);
    // Stored before finish() fires onClose, so a listener that then asks lastError() finds the
    // reason.
    lastError_ = error;
  }
  finish(std::move(error));
}

void PeerConnection::connected() {
  {
    asio::error_code localError, remoteError;
    auto local = io_->socket.local_endpoint(localError);
    auto remote = io_->socket.remote_endpoint(remoteError);
    std::lock_guard lock(infoMutex_);
    if (!localError) io_->local = local;
    if (!remoteError) io_->remote = remote;
  }
  {
    std::lock_guard lock(outMutex_);
    // From here enqueue() may write to the descriptor from a sender's thread. finish() clears the
    // flag under the same mutex before the descriptor is closed.
    writable_ = true;
  }
  if (initiator_) {
    Io::handle(*this, io_->reader.start());  // message 1
    // Handling the outcome can end the connection, and then no read may be started on the closed
    // socket.
    if (closed_) return;
  }
  readHeader();
}

// ---- reading (on the queue) ----

void PeerConnection::readSome(std::uint8_t* into, std::size_t want, void (PeerConnection::*then)()) {
  // Calls itself until `want` bytes are in, then goes on with `then`. For a body of 1000 bytes of
  // which 400 arrive, the next read asks for 600 at offset 400. It asks for no more than the
  // current part, so no byte of the next frame lands in this buffer. A body of length 0 goes
  // straight on without a read.
  if (io_->got == want) {
    (this->*then)();
    return;
  }
  io_->socket.async_read_some(
      asio::buffer(into + io_->got, want - io_->got),
      OnQueue(base::strandOf(io_->queue),
              [weak = weak_from_this(), into, want, then](const asio::error_code& ec, std::size_t n) {
                auto self = weak.lock();
                if (!self || self->closed_) return;
                if (ec) {
                  // The peer closing its end (or our own cancel) is a normal end; so is a reset
                  // after our bye: the peer closed with our later frames unread.
                  bool normal = ec == asio::error::eof || ec == asio::error::operation_aborted ||
                                (self->byeSent_ && ec == asio::error::connection_reset);
                  self->finish(normal ? std::nullopt : std::optional(networkError(ec)));
                  return;
                }
                self->io_->got += n;
                // Noted for every read that brings data; the watchdog measures the silence from
                // here, so a slow but steady frame is not cut off.
                self->lastProgress_ = self->clock_.now();
                // The first byte of a header starts the frame, and bodyRead() ends it. A peer that
                // is silent between two frames is therefore not counted as stalled.
                if (!self->midFrame_) {
                  self->midFrame_ = true;
                  self->armWatchdog();
                }
                self->readSome(into, want, then);
              }));
}

void PeerConnection::readHeader() {
  io_->got = 0;
  readSome(io_->headerBytes.data(), io_->headerBytes.size(), &PeerConnection::headerRead);
}

void PeerConnection::headerRead() {
  io_->header = FrameHeader::parse(io_->headerBytes);
  // The authorization is asked for anew with each header, so a change by setAuthorized() applies
  // from the next frame on.
  switch (io_->reader.judge(io_->header, authorized())) {
    case FrameReader::Verdict::readBody:
      readBody();
      return;
    case FrameReader::Verdict::refuse:
      // No further read is started on this path: the body stays unread, and the connection waits
      // for the refusal timer.
      refuseClearText();
      return;
    case FrameReader::Verdict::invalid:
      services::Log::info("Ungültiges Paket empfangen (Typ " + std::to_string(io_->header.kind) + ", Länge " +
                          std::to_string(io_->header.length) + ") – Datenstrom beschädigt");
      // Without an error the listener sees an ordinary end; the cause stands only in the log line
      // above.
      finish(std::nullopt);
      return;
  }
}

void PeerConnection::readBody() {
  // The length is within the limit of its kind: at most 128 MiB, and only for an
  // authorized peer.
  std::size_t length = io_->header.length;
  // The buffer is kept from frame to frame and replaced when it is too small, or when it is over 4
  // MiB and the frame needs less than a quarter of it. With 16 MiB held, a 3 MiB body gets a new
  // buffer while a 5 MiB body uses the old one; a buffer of 4 MiB or less is not shrunk.
  if (length > io_->bodyCapacity || (io_->bodyCapacity > kKeepBodyBytes && length < io_->bodyCapacity / 4)) {
    io_->body = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(length, 1));
    io_->bodyCapacity = length;
  }
  io_->got = 0;
  readSome(io_->body.get(), length, &PeerConnection::bodyRead);
}

void PeerConnection::bodyRead() {
  // Cleared before the message is handled, so the time a handler takes is not mistaken for a
  // stalled peer.
  midFrame_ = false;
  Io::handle(*this,
             io_->reader.body(io_->header, std::span<std::uint8_t>(io_->body.get(), io_->header.length)));
  // The next read begins after the handler has returned, so the body buffer is not overwritten
  // while the handler works on it.
  if (!closed_) readHeader();
}

// Turns one outcome of the reader into an action on the connection; called with the reader's
// start() for the initiator's first message and with each complete body. An undecodable message is
// passed over and reading goes on, while an altered packet or a failed handshake ends the
// connection.
void PeerConnection::Io::handle(PeerConnection& self, FrameReader::Outcome outcome) {
  std::visit(base::Overloaded{
                 [&](FrameReader::HandshakeStep& step) {
                   if (step.reply) {
                     FrameHeader replyHeader{model::rawValue(FrameKind::handshake),
                                             static_cast<std::uint32_t>(step.reply->size())};
                     Outgoing frame{std::make_unique_for_overwrite<std::uint8_t[]>(internal::kHeaderBytes +
                                                                                   step.reply->size()),
                                    internal::kHeaderBytes + step.reply->size(), nullptr};
                     auto h = replyHeader.bytes();
                     std::memcpy(frame.data.get(), h.data(), h.size());
                     std::memcpy(frame.data.get() + h.size(), step.reply->data(), step.reply->size());
                     // The reply is queued before tx is set below, so the last handshake message
                     // goes out ahead of the first sealed frame.
                     self.enqueue(std::move(frame));
                   }
                   if (step.established) {
                     self.remoteKey_ = step.established->remoteKey;
                     self.binding_ = step.established->binding;
                     // The key and the binding are written before this release store. binding()
                     // and remoteKey() load the flag with acquire and then read them without a
                     // lock, so neither may change once the flag is set.
                     self.established_.store(true, std::memory_order_release);
                     {
                       std::lock_guard lock(self.sendLock_);
                       self.io_->tx = std::move(step.established->send);
                     }
                     // Runs after tx is in place and sendLock_ is released, so a send() from this
                     // callback is already sealed.
                     self.onReady();
                   }
                 },
                 [&](FrameReader::HandshakeFailed& failed) {
                   services::Log::info("Verschlüsselter Aufbau fehlgeschlagen: " + failed.error.text);
                   self.finish(std::nullopt);
                 },
                 [&](FrameReader::Message& message) { self.onControl(message.control); },
                 [&](FrameReader::Bye&) { self.finish(std::nullopt); },
                 [&](FrameReader::Undecodable&) {},
                 [&](FrameReader::Media& media) {
                   if (media.kind == FrameKind::video) {
                     self.onVideo(media.body);
                   } else {
                     self.onAudio(media.body);
                   }
                 },
                 [&](FrameReader::Altered&) {
                   services::Log::info("Paket ungültig oder verändert – Verbindung wird getrennt");
                   self.finish(std::nullopt);
                 },
             },
             outcome);
}

void PeerConnection::refuseClearText() {
  services::Log::info("Verbindung ohne Verschlüsselung abgelehnt (" + remoteText_ + ")");
  // The refusal is put together here as a plain control frame, because sendSealed() writes nothing
  // but encrypted frames. If it cannot be encoded, the connection still ends through the timer.
  if (auto json = model::encodeControl(model::control::Reject{internal::refusalText()})) {
    FrameHeader header{model::rawValue(FrameKind::control), static_cast<std::uint32_t>(json->size())};
    auto h = header.bytes();
    Outgoing frame{std::make_unique_for_overwrite<std::uint8_t[]>(h.size() + json->size()),
                   h.size() + json->size(), nullptr};
    std::memcpy(frame.data.get(), h.data(), h.size());
    std::memcpy(frame.data.get() + h.size(), json->data(), json->size());
    enqueue(std::move(frame));
  }
  refusalTimer_ = after(kRefusalDelay, &PeerConnection::cancelNow);
}

void PeerConnection::armWatchdog() {
  // One timer serves many frames: it is not set again for each read, and one still pending from an
  // earlier frame is left to run. watchdogFired() works out what is left.
  if (watchdog_.pending()) return;
  watchdog_ = after(kStallSeconds, &PeerConnection::watchdogFired);
}

void PeerConnection::watchdogFired() {
  if (closed_ || !midFrame_) return;
  double quiet = clock_.now() - lastProgress_;
  // The timer counts from when it was armed, not from the last byte. If the last byte came 7 s
  // into the 10 s, quiet is 3 s and the timer is set for the remaining 7 s.
  if (quiet < kStallSeconds) {
    watchdog_ = after(kStallSeconds - quiet, &PeerConnection::watchdogFired);
    return;
  }
  services::Log::info("Seit " + std::to_string(static_cast<int>(kStallSeconds)) +
                      " s keine Daten mitten im Paket – Verbindung wird getrennt");
  finish(std::nullopt);
}

void PeerConnection::cancelNow() { finish(std::nullopt); }

void PeerConnection::finish(std::optional<base::Error> error) {
  // A read error, a bye, a timer and cancel() can all arrive here; the exchange lets the first
  // through and drops the others, so onClose fires once and with the first reason.
  if (closed_.exchange(true)) return;
  services::Log::info("Verbindung geschlossen (" + remoteText_ + "): " + (error ? error->text : "normal"));
  {
    // No sender is in the middle of a direct write while the descriptor goes.
    std::lock_guard lock(outMutex_);
    writable_ = false;
    asio::error_code ec;
    io_->socket.close(ec);
  }
  connectTimer_.cancel();
  closeTimer_.cancel();
  refusalTimer_.cancel();
  watchdog_.cancel();
  onClose.fire(std::move(error));
}

// ---- sending (any thread) ----

void PeerConnection::send(const model::Control& message) {
  auto json = model::encodeControl(message);
  if (!json) return;
  sendSealed(FrameKind::control, base::asBytes(*json), nullptr);
}

void PeerConnection::sendVideo(base::ByteView body, std::function<void()> completion) {
  sendSealed(FrameKind::video, body, std::move(completion));
}

void PeerConnection::sendAudio(base::ByteView body) { sendSealed(FrameKind::audio, body, nullptr); }

void PeerConnection::sendSealed(FrameKind kind, base::ByteView body, std::function<void()> done) {
  std::size_t sealed = body.size() + NoiseCipher::overhead;
  // The header's length field has 32 bits and counts the cipher's overhead too. A larger body is
  // not sent, but its completion still runs below.
  if (sealed <= std::numeric_limits<std::uint32_t>::max()) {
    FrameHeader header{model::rawValue(kind), static_cast<std::uint32_t>(sealed)};
    auto h = header.bytes();
    Outgoing frame{std::make_unique_for_overwrite<std::uint8_t[]>(h.size() + sealed), h.size() + sealed,
                   std::move(done)};
    std::memcpy(frame.data.get(), h.data(), h.size());
    std::unique_lock lock(sendLock_);
    // The header goes into sealInto() along with the body, so it must already hold the sealed
    // length.
    if (io_->tx && io_->tx->sealInto(body, h, frame.data.get() + h.size())) {
      enqueue(std::move(frame));  // still under the lock: the wire order is the nonce order
      return;
    }
    lock.unlock();
    // The completion was moved into the frame and is taken back for the call below. That call is
    // made on the sender's own thread and after the unlock, so the completion may itself send.
    done = std::move(frame.done);
  }
  // No keys yet, or the cipher is used up: dropped without a word.
  if (done) done();
}

void PeerConnection::enqueue(Outgoing frame) {
  std::unique_lock lock(outMutex_);
  // A direct write is allowed only when no writer is active and nothing waits; otherwise this
  // frame would overtake earlier ones or land in the middle of one.
  if (writable_ && !writing_ && outQueue_.empty()) {
    // Nothing waits: the frame goes into the kernel from this thread, without waking the
    // queue. What does not fit now is left to the queue's writer.
    ssize_t n =
        ::send(io_->socket.native_handle(), frame.data.get(), frame.size, MSG_DONTWAIT | MSG_NOSIGNAL);
    // If the kernel takes 600 of 1000 bytes, sent is 600 and writeNext() goes on at offset 600
    // with the other 400. A full buffer or an error gives a negative n and leaves sent unchanged,
    // so the whole frame goes to the queue, whose write then waits or meets the error.
    if (n > 0) frame.sent = static_cast<std::size_t>(n);
    if (frame.sent == frame.size) {
      lock.unlock();
      if (frame.done) {
        // Posted and not called here, because sendSealed() still holds sendLock_ and a completion
        // that sends would need it. It is skipped if the connection is gone by then.
        asio::post(base::strandOf(io_->queue), [weak = weak_from_this(), done = std::move(frame.done)] {
          if (weak.lock()) done();
        });
      }
      return;
    }
  }
  outQueue_.push_back(std::move(frame));
  // Whoever turns writing_ from false to true posts the writer; the others just leave their frame
  // in the queue. This keeps one async write at a time on the socket.
  bool kick = !std::exchange(writing_, true);
  lock.unlock();
  if (kick) {
    asio::post(base::strandOf(io_->queue), [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->writeNext();
    });
  }
}

void PeerConnection::writeNext() {
  {
    std::lock_guard lock(outMutex_);
    std::size_t bytes = 0;
    // The first frame is taken whatever its size, or one above 1 MiB would never leave. After that
    // the sum must stay within the limit: of three waiting frames of 400 KiB, two go together and
    // the third waits for the next batch.
    while (!outQueue_.empty() && inFlight_.size() < kMaxBatchFrames &&
           (inFlight_.empty() || bytes + outQueue_.front().size <= kMaxBatchBytes)) {
      bytes += outQueue_.front().size - outQueue_.front().sent;
      inFlight_.push_back(std::move(outQueue_.front()));
      outQueue_.pop_front();
    }
    if (inFlight_.empty()) {
      // Cleared under the same lock that saw the queue empty, so a frame added a moment later
      // finds writing_ false and starts the writer again.
      writing_ = false;
      return;
    }
  }
  io_->unwritten.clear();
  // The buffers point into the frames' own memory, so inFlight_ must keep the frames until
  // wrote(). Bytes that enqueue() already wrote directly are left out.
  for (const Outgoing& f : inFlight_) io_->unwritten.emplace_back(f.data.get() + f.sent, f.size - f.sent);
  io_->unwrittenFirst = 0;
  writeSome();
}

void PeerConnection::writeSome() {
  auto buffers = std::span(io_->unwritten).subspan(io_->unwrittenFirst);
  io_->socket.async_write_some(
      buffers, OnQueue(base::strandOf(io_->queue),
                       [weak = weak_from_this()](const asio::error_code& ec, std::size_t n) {
                         auto self = weak.lock();
                         if (!self) return;
                         if (ec) {
                           // The read side reports the failure; what was queued is lost with the connection.
                           self->wrote();
                           return;
                         }
                         // A write may end inside any buffer. With buffers of 100 and 300 bytes
                         // and n = 250, the first is used up and the index moves to 1, where the
                         // second is advanced by 150 and keeps 150 for the next writeSome().
                         while (n > 0) {
                           asio::const_buffer& first = self->io_->unwritten[self->io_->unwrittenFirst];
                           std::size_t used = std::min(n, first.size());
                           first += used;
                           n -= used;
                           if (first.size() == 0) ++self->io_->unwrittenFirst;
                         }
                         while (self->io_->unwrittenFirst < self->io_->unwritten.size() &&
                                self->io_->unwritten[self->io_->unwrittenFirst].size() == 0) {
                           ++self->io_->unwrittenFirst;
                         }
                         if (self->io_->unwrittenFirst < self->io_->unwritten.size()) {
                           self->writeSome();
                         } else {
                           self->wrote();
                         }
                       }));
}

void PeerConnection::wrote() {
  // Taken out of inFlight_ before the completions run, since these may send again. writing_ is
  // still true then, so enqueue() only appends, and the writeNext() below picks the new frames up.
  std::vector<Outgoing> done = std::move(inFlight_);
  inFlight_.clear();
  for (Outgoing& frame : done) {
    if (frame.done) frame.done();
  }
  writeNext();
}

void PeerConnection::close() {
  if (closed_) return;
  // Set before the bye goes out, because the peer may answer it with a reset at once, which the
  // read handler then counts as a normal end.
  byeSent_ = true;
  send(model::control::Bye{});
  // The delay gives the bye time to leave. It is set even if the bye was dropped for lack of keys,
  // so close() ends a connection in mid-handshake too.
  asio::post(base::strandOf(io_->queue), [weak = weak_from_this()] {
    auto self = weak.lock();
    // The first close() sets the end; a later one does not put it off.
    if (self && !self->closed_ && !self->closeTimer_.pending()) {
      self->closeTimer_ = self->after(kCloseDelay, &PeerConnection::cancelNow);
    }
  });
}

void PeerConnection::cancel() {
  // finish() works on the timers and the read state, which belong to the queue, so a call from
  // another thread is posted and takes effect after cancel() has returned.
  asio::post(base::strandOf(io_->queue), [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->finish(std::nullopt);
  });
}

// ---- accessors (any thread) ----

std::optional<ChannelBinding> PeerConnection::binding() const {
  if (!established_.load(std::memory_order_acquire)) return std::nullopt;
  return binding_;
}

std::optional<PublicKey> PeerConnection::remoteKey() const {
  if (!established_.load(std::memory_order_acquire)) return std::nullopt;
  return remoteKey_;
}

bool PeerConnection::authorized() const {
  std::lock_guard lock(authLock_);
  return authorized_;
}

void PeerConnection::setAuthorized(bool value) {
  std::lock_guard lock(authLock_);
  authorized_ = value;
}

std::optional<base::Error> PeerConnection::lastError() const {
  std::lock_guard lock(infoMutex_);
  return lastError_;
}

LinkInfo PeerConnection::linkInfo() const {
  std::optional<asio::ip::tcp::endpoint> local, remote;
  {
    std::lock_guard lock(infoMutex_);
    // The endpoints are copied out under the lock and the interface lookup runs after it is
    // released, so connected() and lastError() do not wait for that lookup.
    local = io_->local;
    remote = io_->remote;
  }
  return internal::linkInfoFor(local, remote, *platform::facilities().networkInterfaces);
}

}  // namespace orv::link
