#pragma once
// A PeerLink without a network: it records what is sent and whether it was started,
// closed or authorised, and lets a test deliver messages and the close as the connection's
// queue would (synchronously; the gate and the pairing re-post to the main queue).

#include <functional>
#include <optional>
#include <vector>

#include "link/PeerLink.h"
#include "model/Control.h"
#include "support/TestSupport.h"

namespace orv::test {

using link::ChannelBinding;
using link::PeerLink;
using link::PublicKey;

inline ChannelBinding filledBinding(std::uint8_t fill) {
  ChannelBinding b;
  b.fill(fill);
  return b;
}

inline PublicKey filledKey(std::uint8_t fill) {
  PublicKey k;
  k.fill(fill);
  return k;
}

class FakeLink final : public PeerLink {
 public:
  FakeLink(std::optional<ChannelBinding> binding, std::optional<PublicKey> remoteKey)
      : binding_(binding), remoteKey_(remoteKey) {}

  void setOnControl(std::function<void(const model::Control&)> fn) override { onControl_ = std::move(fn); }
  void setOnClose(std::function<void(std::optional<base::Error>)> fn) override { onClose_ = std::move(fn); }
  void start() override { ++starts; }
  void send(const model::Control& message) override { sent.push_back(message); }
  void close() override { ++closes; }
  void cancel() override { ++cancels; }
  std::optional<ChannelBinding> binding() const override { return binding_; }
  std::optional<PublicKey> remoteKey() const override { return remoteKey_; }
  bool authorized() const override { return authorized_; }
  void setAuthorized(bool value) override { authorized_ = value; }

  // The peer's side: a message arrives, the connection ends.
  void receive(const model::Control& message) {
    if (onControl_) onControl_(message);
  }
  void end() {
    if (auto fn = std::exchange(onClose_, nullptr)) fn(std::nullopt);
  }

  // Messages sent so far of one kind.
  template <class T>
  std::vector<T> sentOf() const {
    return controlsOf<T>(sent);
  }

  std::vector<model::Control> sent;
  int starts = 0;
  int closes = 0;
  int cancels = 0;

 private:
  std::optional<ChannelBinding> binding_;
  std::optional<PublicKey> remoteKey_;
  bool authorized_ = false;
  std::function<void(const model::Control&)> onControl_;
  std::function<void(std::optional<base::Error>)> onClose_;
};

}  // namespace orv::test
