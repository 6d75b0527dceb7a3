#pragma once
// One TCP connection to another machine, framed and encrypted: the Noise XX handshake in
// three clear handshake frames, then every control (JSON), video (a VideoPacket) and audio
// (PCM) frame sealed with AES-256-GCM under its 5-byte header. The dialling side is the
// Noise initiator ("out"), the accepting side the responder ("in").
//
//   created --start()--> connecting (dialling only, at most 6 s) --> handshaking
//     --third message--> open (onReady) --bye, close(), cancel(), peer gone, any
//     protocol error--> finished (onClose, once)
//
// While handshaking only handshake frames of at most 256 bytes are read; an accepting side
// that gets a clear control frame first (an older peer without encryption) answers with one
// clear `reject` and finishes 0.3 s later. Once open, the limits follow `authorized`: 16 KiB
// control frames only until the layers above authorize the peer, then 128 MiB for every
// kind. Every limit is checked on the header, before any body byte is read or allocated.
// A peer that stops sending in the middle of a frame for 10 s is dropped.
//
// Threads: the connection has its own serial queue "orvelline." + label. The socket, the
// handshake, the receiving cipher and every callback live there; the next frame is read
// only after the callback for the previous one has returned. send(), sendVideo(),
// sendAudio(), close(), cancel() and the accessors may be called from any thread. Locks:
// `sendLock_` is held from sealing a frame until it is queued for the socket, so the order
// on the wire is the nonce order whichever thread sends; the outgoing queue's `outMutex_`
// is taken inside it (and alone by the queue's writer), never around it. `authLock_`
// guards `authorized` and `infoMutex_` the last error and the endpoints, each taken alone:
// no code holds either of them together with another lock. Handlers of asynchronous work
// hold the connection weakly: once its owner lets go, nothing more happens (and onClose
// does not run).

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/Bytes.h"
#include "base/Callback.h"
#include "base/Result.h"
#include "base/Timer.h"
#include "link/LinkInfo.h"
#include "link/MediaLink.h"
#include "link/TcpSocket.h"
#include "link/X25519Key.h"
#include "model/Control.h"
#include "model/FrameKind.h"

namespace orv::base {
class Clock;
class Queue;
class SerialQueue;
}  // namespace orv::base

namespace orv::link {

class Trust;

class PeerConnection final : public MediaLink, public std::enable_shared_from_this<PeerConnection> {
  // The socket, the connection's queue and what only that queue touches (PeerConnection.cpp):
  // Asio stays out of this header. First, so that the queue exists for onClose.
  struct Io;
  std::unique_ptr<Io> io_;

 public:
  // A numeric address ("192.168.1.5", "fe80::1%eth0") and port to dial, optionally only
  // over the named interface.
  struct Dial {
    std::string address;
    std::uint16_t port = 0;
    std::optional<std::string> requiredInterface;
  };
  // A socket the listener accepted, or an address to dial.
  using Transport = std::variant<TcpSocket, Dial>;

  struct Options {
    std::string label = "peer";  // "out", "in", "test-out", "test-in"
    bool initiator = false;
    Trust* trust = nullptr;  // nullptr: Trust::shared()
    // Where the connect time-out, the close and refusal delays and the stall watchdog
    // count their time; nullptr: the connection's queue and the steady clock. Tests pass
    // a ManualQueue for both.
    base::Queue* timers = nullptr;
    base::Clock* clock = nullptr;
    // Seconds a dialled connection may take to come up.
    double connectTimeout = 6;
    // For tests: the handshake's ephemeral key (else a fresh one).
    std::optional<X25519Key> ephemeral;
  };

  // Nothing runs until start().
  static std::shared_ptr<PeerConnection> create(Transport transport, Options options);
  ~PeerConnection() override;
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  // Callbacks, on the connection's queue; each may be set or replaced from any thread.
  base::Callback<void()> onReady;                         // handshake done, keys installed
  base::Callback<void(const model::Control&)> onControl;  // each message but `bye`
  base::Callback<void(base::ByteView)> onVideo;           // a video body, valid during the call
  base::Callback<void(base::ByteView)> onAudio;           // an audio body, valid during the call
  // Once; an error only for network failures. Installed after the end, it still runs once
  // (posted to the connection's queue), so an owner that takes the connection over just as
  // it ends is told.
  base::LatchedCallback<void(std::optional<base::Error>)> onClose;

  // PeerLink
  void setOnControl(std::function<void(const model::Control&)> fn) override { onControl = std::move(fn); }
  void setOnClose(std::function<void(std::optional<base::Error>)> fn) override { onClose = std::move(fn); }
  // MediaLink
  void setOnVideo(std::function<void(base::ByteView)> fn) override { onVideo = std::move(fn); }
  void setOnAudio(std::function<void(base::ByteView)> fn) override { onAudio = std::move(fn); }
  void start() override;
  // Seals and queues one control message; before the handshake it is dropped.
  void send(const model::Control& message) override;
  // Sends `bye`, then ends the connection 0.15 s later.
  void close() override;
  // Ends the connection at once, without `bye` (a dialler giving up an attempt, a link the
  // gate has no room for).
  void cancel() override;
  std::optional<ChannelBinding> binding() const override;
  std::optional<PublicKey> remoteKey() const override;
  bool authorized() const override;
  void setAuthorized(bool value) override;

  // Seals and queues a video body. `completion` runs on the connection's queue once the
  // frame is in the kernel with little queued behind it (if the connection still exists);
  // for a frame that is dropped (no keys yet) it runs at once on the caller's thread. It
  // must not send on this connection synchronously.
  void sendVideo(base::ByteView body, std::function<void()> completion) override;
  void sendAudio(base::ByteView body) override;

  // The reason of the last failed connection attempt, for the dialler's time-out.
  std::optional<base::Error> lastError() const;
  // The link this connection runs over, taken afresh on every call.
  LinkInfo linkInfo() const override;
  const std::string& label() const { return label_; }
  base::SerialQueue& queue();
  // MediaLink: queue().
  base::Queue& callbackQueue() override;

 private:
  struct Outgoing {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    std::function<void()> done;  // video completions only
    std::size_t sent = 0;        // bytes already in the kernel
  };

  PeerConnection(Transport transport, Options options);

  // On the queue.
  void connect(Dial dial);
  void connected();
  void readHeader();
  void readBody();
  void readSome(std::uint8_t* into, std::size_t want, void (PeerConnection::*then)());
  void headerRead();
  void bodyRead();
  void connectTimedOut();
  void connectFailed(base::Error error);
  void cancelNow();
  void refuseClearText();
  void finish(std::optional<base::Error> error);
  void armWatchdog();
  void watchdogFired();
  base::Timer after(double seconds, void (PeerConnection::*fn)());

  // Any thread.
  void sendSealed(model::FrameKind kind, base::ByteView body, std::function<void()> done);
  void enqueue(Outgoing frame);
  void writeNext();  // on the queue
  void writeSome();  // on the queue
  void wrote();      // on the queue

  const std::string label_;
  const bool initiator_;
  const double connectTimeout_;
  base::Queue& timers_;
  base::Clock& clock_;
  const std::string remoteText_;  // the peer's endpoint, for log lines
  std::optional<Dial> dial_;      // until start(), on the dialling side

  // On the queue only.
  bool midFrame_ = false;
  double lastProgress_ = 0;  // clock_ time of the last byte received
  bool connecting_ = false;
  std::vector<Outgoing> inFlight_;    // the frames of the write in progress
  std::atomic<bool> closed_{false};   // set once by finish(); read anywhere
  std::atomic<bool> byeSent_{false};  // close() was called
  base::Timer connectTimer_;
  base::Timer closeTimer_;
  base::Timer refusalTimer_;
  base::Timer watchdog_;

  // Set once on the queue before `established_` is set; read anywhere after.
  PublicKey remoteKey_{};
  ChannelBinding binding_{};
  std::atomic<bool> established_{false};

  // The locks (see the top of this file).
  std::mutex sendLock_;          // guards the sending cipher (in io_) and the hand-over
  mutable std::mutex authLock_;  // guards authorized_ only
  bool authorized_ = false;
  mutable std::mutex infoMutex_;  // guards lastError_ and the endpoints (in io_)
  std::optional<base::Error> lastError_;
  // Guards the fields below, and the socket's descriptor while a sender writes to it
  // directly.
  std::mutex outMutex_;
  std::deque<Outgoing> outQueue_;
  bool writing_ = false;   // a write task is posted or in progress on the queue
  bool writable_ = false;  // connected and not yet finished: a sender may write directly
};

}  // namespace orv::link
