/*
 * Adapts link::Discovery to the PeerDiscovery interface, so that callers handle only abstract peer
 * links. Accepted sockets are wrapped as responder connections and dialled ones are passed on when
 * their completion runs, both using the same trust store. Callbacks are handed to the discovery
 * object, so they have to be set before it is started.
 */
#include "app/PeerDiscovery.h"

#include "link/Discovery.h"
#include "link/PeerConnection.h"

namespace orv::app {
namespace {

class NetworkDiscovery final : public PeerDiscovery {
 public:
  // Only the discovery member is moved from, so reading options.trust afterwards is still valid.
  explicit NetworkDiscovery(NetworkOptions options)
      : discovery_(link::Discovery::create(std::move(options.discovery))), trust_(options.trust) {}

  void setOnPeers(std::function<void(const std::vector<link::DiscoveredPeer>&)> fn) override {
    discovery_->onPeers = std::move(fn);
  }
  void setOnIncoming(std::function<void(std::shared_ptr<link::PeerLink>)> fn) override {
    // Captures the trust pointer by value instead of this, so the callback does not depend on the
    // adapter's lifetime. Without a receiver function no connection is created from the socket.
    discovery_->onIncoming = [fn = std::move(fn), trust = trust_](link::TcpSocket socket) {
      link::PeerConnection::Options options;
      options.label = "in";
      options.initiator = false;
      options.trust = trust;
      if (fn) fn(link::PeerConnection::create(std::move(socket), std::move(options)));
    };
  }
  void start(const model::DeviceInfo& me, const link::TxtDictionary& txt) override {
    discovery_->start(me, txt);
  }
  void updateTXT(const std::string& name, const link::TxtDictionary& txt) override {
    discovery_->updateTXT(name, txt);
  }
  void connect(const link::DiscoveredPeer& peer, DialCompletion completion) override {
    link::Discovery::connect(peer,
                             [completion = std::move(completion)](std::shared_ptr<link::PeerConnection> conn,
                                                                  std::optional<base::Error> error) {
                               // Converts the concrete connection pointer to the PeerLink the
                               // interface promises; an empty pointer stays empty.
                               completion(std::move(conn), std::move(error));
                             },
                             {.trust = trust_, .systemLog = {}, .timers = nullptr});
  }

 private:
  const std::shared_ptr<link::Discovery> discovery_;
  link::Trust* const trust_;
};

}  // namespace

std::shared_ptr<PeerDiscovery> PeerDiscovery::onNetwork() { return onNetwork(NetworkOptions{}); }

std::shared_ptr<PeerDiscovery> PeerDiscovery::onNetwork(NetworkOptions options) {
  return std::make_shared<NetworkDiscovery>(std::move(options));
}

}  // namespace orv::app
