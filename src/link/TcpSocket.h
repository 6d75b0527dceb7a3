#pragma once
// A connected TCP socket on its way from the listener to the connection that will use it
// (PeerConnection::create). It owns its descriptor: one that nobody takes is closed.

#include <utility>

namespace orv::link {

class TcpSocket {
 public:
  TcpSocket() = default;
  explicit TcpSocket(int descriptor) noexcept : fd_(descriptor) {}
  TcpSocket(TcpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TcpSocket& operator=(TcpSocket&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;
  ~TcpSocket() { close(); }

  bool valid() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }
  // Hands the descriptor over; the object holds none afterwards.
  int release() { return std::exchange(fd_, -1); }

 private:
  void close();
  int fd_ = -1;
};

}  // namespace orv::link
