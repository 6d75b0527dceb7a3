#pragma once
// Fixtures for peer connections over 127.0.0.1 (header-only: the binaries that include it
// link orv_link):
//   Loopback    a listener, a dialled PeerConnection ("test-out") and the accepted one
//               ("test-in"), each with its own trust store, timers on a ManualQueue, and
//               every callback recorded on that queue (the tests' main thread);
//   RawPeer     a blocking socket for hand-made bytes;
//   NoisePeer   a RawPeer that runs the handshake with its own NoiseXX and then sends
//               and reads frames it builds itself, tampered ones included.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ManualQueue.h"
#include "base/SerialQueue.h"
#include "link/NoiseXX.h"
#include "link/PeerConnection.h"
#include "link/Trust.h"
#include "link/internal/FrameReader.h"
#include "model/WireJson.h"
#include "platform/Facilities.h"
#include "platform/sim/CapturedSystemLog.h"
#include "support/TestSupport.h"

namespace orv::test {

// What one connection reported, in order; touched on the ManualQueue only.
struct PeerEvents {
  int ready = 0;
  std::vector<model::Control> controls;
  std::vector<base::Bytes> videos;
  std::vector<base::Bytes> audios;
  int closes = 0;
  std::optional<base::Error> closeError;
};

// Records a connection's callbacks on `events` through `queue`.
inline void record(link::PeerConnection& pc, std::shared_ptr<PeerEvents> events, base::ManualQueue& queue) {
  pc.onReady = [events, &queue] { queue.async([events] { ++events->ready; }); };
  pc.onControl = [events, &queue](const model::Control& c) {
    queue.async([events, c] { events->controls.push_back(c); });
  };
  pc.onVideo = [events, &queue](base::ByteView body) {
    queue.async([events, copy = base::Bytes(body.begin(), body.end())] { events->videos.push_back(copy); });
  };
  pc.onAudio = [events, &queue](base::ByteView body) {
    queue.async([events, copy = base::Bytes(body.begin(), body.end())] { events->audios.push_back(copy); });
  };
  pc.onClose = [events, &queue](std::optional<base::Error> e) {
    queue.async([events, e] {
      ++events->closes;
      events->closeError = e;
    });
  };
}

// Clears the callbacks and waits until no handler runs any more, so that nothing posts to
// a queue that is about to go.
inline void quiesce(link::PeerConnection& pc) {
  pc.onReady = nullptr;
  pc.onControl = nullptr;
  pc.onVideo = nullptr;
  pc.onAudio = nullptr;
  pc.onClose = nullptr;
  pc.queue().sync([] {});
}

// The port of an IPv4 or IPv6 socket address.
inline std::uint16_t portOf(const sockaddr_storage& at) {
  return ntohs(at.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&at)->sin6_port
                                        : reinterpret_cast<const sockaddr_in*>(&at)->sin_port);
}

// The socket address of a numeric IPv4 or IPv6 address and a port; returns its length.
inline socklen_t socketAddress(const std::string& address, std::uint16_t port, sockaddr_storage& at) {
  at = {};
  if (address.find(':') != std::string::npos) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&at);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    ::inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr);
    return sizeof(sockaddr_in6);
  }
  auto* in = reinterpret_cast<sockaddr_in*>(&at);
  in->sin_family = AF_INET;
  in->sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &in->sin_addr);
  return sizeof(sockaddr_in);
}

// A listening TCP socket on 127.0.0.1, or on [::1] (IPv6 only), on the given port or one
// the system chooses. With a backlog of 0 and one connection waiting unaccepted, the kernel
// drops further connection requests: a connect to it hangs.
class Listener {
 public:
  explicit Listener(const std::string& address = "127.0.0.1", std::uint16_t port = 0,
                    int backlog = SOMAXCONN) {
    const bool v6 = address.find(':') != std::string::npos;
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (v6) ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_storage at{};
    socklen_t length = socketAddress(address, port, at);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&at), length) != 0 || ::listen(fd_, backlog) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::uint16_t port() const {
    sockaddr_storage at{};
    socklen_t length = sizeof at;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length) != 0) return 0;
    return portOf(at);
  }
  int native() const { return fd_; }
  link::TcpSocket accept() {
    return link::TcpSocket(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
  }  // blocks

 private:
  int fd_ = -1;
};

// The log lines captured so far, for checks on what a connection logged.
class LogLines {
 public:
  LogLines() : log_(std::make_shared<platform::sim::CapturedSystemLog>()) { facilities_->systemLog = log_; }
  bool contains(const std::string& text) const {
    for (const auto& line : log_->lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string all() const {
    std::string out;
    for (const auto& line : log_->lines()) out += line + "\n";
    return out;
  }

 private:
  ScopedFacilities facilities_;  // puts the log back when the lines go
  std::shared_ptr<platform::sim::CapturedSystemLog> log_;
};

class Loopback {
 public:
  explicit Loopback(base::ManualQueue& queue) : queue_(queue) {}
  ~Loopback() {
    for (auto* pc : {out.get(), in.get()}) {
      if (pc != nullptr) quiesce(*pc);
    }
  }
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;

  // Dials, accepts and starts both ends; returns when the accepting end exists.
  void open() {
    dial();
    answer();
  }
  // The two halves of open(): until answer() the handshake cannot finish, whatever the
  // scheduler does, so a test can look at a connection that is not ready yet.
  void dial() {
    out =
        link::PeerConnection::create(link::PeerConnection::Dial{"127.0.0.1", listener_.port(), std::nullopt},
                                     options("test-out", true, trustOut));
    record(*out, outEvents, queue_);
    out->start();
  }
  void answer() {
    in = link::PeerConnection::create(listener_.accept(), options("test-in", false, trustIn));
    record(*in, inEvents, queue_);
    in->start();
  }
  bool waitReady(double seconds = 10) {
    return queue_.runUntil([&] { return outEvents->ready == 1 && inEvents->ready == 1; }, seconds);
  }
  link::PeerConnection::Options options(std::string label, bool initiator, link::Trust& trust) {
    link::PeerConnection::Options o;
    o.label = std::move(label);
    o.initiator = initiator;
    o.trust = &trust;
    o.timers = &queue_;
    o.clock = &queue_;
    return o;
  }

  TempDir dir;
  link::Trust trustOut{dir / "out"};
  link::Trust trustIn{dir / "in"};
  std::shared_ptr<link::PeerConnection> out;
  std::shared_ptr<link::PeerConnection> in;
  std::shared_ptr<PeerEvents> outEvents = std::make_shared<PeerEvents>();
  std::shared_ptr<PeerEvents> inEvents = std::make_shared<PeerEvents>();
  Listener listener_;

 private:
  base::ManualQueue& queue_;
};

// A blocking TCP client (or an accepted socket) for bytes made by hand.
class RawPeer {
 public:
  // Connects to 127.0.0.1 (or the IPv4 or IPv6 address given) at `port`.
  explicit RawPeer(std::uint16_t port, const std::string& address = "127.0.0.1") {
    sockaddr_storage at{};
    socklen_t length = socketAddress(address, port, at);
    fd_ = ::socket(at.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&at), length) == 0;
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  explicit RawPeer(link::TcpSocket socket) : fd_(socket.release()), connected_(true) {}
  ~RawPeer() { ::close(fd_); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool connected() const { return connected_; }
  std::uint16_t localPort() const {
    sockaddr_storage at{};
    socklen_t length = sizeof at;
    return ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length) == 0 ? portOf(at) : 0;
  }
  bool send(base::ByteView bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Exactly n bytes, or nothing when the peer closed or `seconds` passed first.
  std::optional<base::Bytes> read(std::size_t n, double seconds = 10) {
    base::Bytes out(n);
    std::size_t got = 0;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    while (got < n) {
      if (!readable(deadline)) return std::nullopt;
      ssize_t r = ::recv(fd_, out.data() + got, n - got, 0);
      if (r <= 0) return std::nullopt;
      got += static_cast<std::size_t>(r);
    }
    return out;
  }
  // True when the peer closes its end (EOF or reset) within `seconds`, reading and
  // dropping whatever comes first.
  bool closedWithin(double seconds = 10) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    std::uint8_t buf[4096];
    for (;;) {
      if (!readable(deadline)) return false;
      if (::recv(fd_, buf, sizeof buf, 0) <= 0) return true;
    }
  }

 private:
  bool readable(std::chrono::steady_clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(left.count())) > 0;
  }

  int fd_;
  bool connected_ = false;
};

inline base::Bytes frameBytes(std::uint8_t kind, base::ByteView body) {
  auto header = link::internal::FrameHeader{kind, static_cast<std::uint32_t>(body.size())}.bytes();
  base::Bytes out(header.begin(), header.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Our own handshake over a RawPeer, then frames made and checked by hand.
class NoisePeer {
 public:
  NoisePeer(std::uint16_t port, bool initiator = true) : raw(port), initiator_(initiator) {}
  explicit NoisePeer(link::TcpSocket socket, bool initiator)
      : raw(std::move(socket)), initiator_(initiator) {}

  // Runs the three messages; false when the other side did not complete them.
  bool handshake() {
    link::NoiseXX noise(initiator_, key, base::asBytes("Orvelline/2"));
    for (int m = 1; m <= 3; ++m) {
      bool mine = (m == 2) != initiator_;
      if (mine) {
        auto message = noise.write();
        if (!message || !raw.send(frameBytes(4, *message))) return false;
      } else {
        auto frame = readFrame();
        if (!frame || frame->first != 4 || !noise.read(frame->second)) return false;
      }
    }
    auto split = noise.split();
    if (!split) return false;
    binding = noise.h();
    tx.emplace(std::move(split->send));
    rx.emplace(std::move(split->receive));
    return true;
  }

  // A sealed frame of `kind` with `plaintext`; `tamper` may change the finished frame.
  bool sendSealed(std::uint8_t kind, base::ByteView plaintext,
                  const std::function<void(base::Bytes&)>& tamper = {}) {
    auto header =
        link::internal::FrameHeader{kind, static_cast<std::uint32_t>(plaintext.size() + 16)}.bytes();
    base::Bytes frame(header.size() + plaintext.size() + 16);
    std::copy(header.begin(), header.end(), frame.begin());
    if (!tx->sealInto(plaintext, header, frame.data() + header.size())) return false;
    if (tamper) tamper(frame);
    return raw.send(frame);
  }
  bool sendControl(const model::Control& c) {
    auto json = model::encodeControl(c);
    return json && sendSealed(1, base::asBytes(*json));
  }

  // One frame as it arrives: kind and body (still sealed).
  std::optional<std::pair<std::uint8_t, base::Bytes>> readFrame(double seconds = 10) {
    auto header = raw.read(5, seconds);
    if (!header) return std::nullopt;
    std::uint32_t length = base::readBE32(header->data() + 1);
    auto body = raw.read(length, seconds);
    if (!body) return std::nullopt;
    return std::pair((*header)[0], std::move(*body));
  }
  // The next sealed frame, opened.
  std::optional<std::pair<std::uint8_t, base::Bytes>> readSealed(double seconds = 10) {
    auto frame = readFrame(seconds);
    if (!frame) return std::nullopt;
    auto header =
        link::internal::FrameHeader{frame->first, static_cast<std::uint32_t>(frame->second.size())}.bytes();
    auto plain = rx->open(frame->second, header);
    if (!plain) return std::nullopt;
    return std::pair(frame->first, std::move(*plain));
  }

  RawPeer raw;
  link::X25519Key key = link::X25519Key::generate();
  std::array<std::uint8_t, 32> binding{};
  std::optional<link::NoiseCipher> tx;
  std::optional<link::NoiseCipher> rx;

 private:
  bool initiator_;
};

}  // namespace orv::test
