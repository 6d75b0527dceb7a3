#include "app/PeerDiscovery.h"

#include "link/Discovery.h"
#include "link/PeerConnection.h"

namespace orv::app {
namespace {

class NetworkDiscovery final : public PeerDiscovery {
 public:
  NetworkDiscovery() : discovery_(link::Discovery::create()) {}

  void setOnPeers(std::function<void(const std::vector<link::DiscoveredPeer>&)> fn) override {
    discovery_->onPeers = std::move(fn);
  }
  void setOnIncoming(std::function<void(std::shared_ptr<link::PeerLink>)> fn) override {
    discovery_->onIncoming = [fn = std::move(fn)](link::TcpSocket socket) {
      link::PeerConnection::Options options;
      options.label = "in";
      options.initiator = false;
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
                               completion(std::move(conn), std::move(error));
                             });
  }

 private:
  const std::shared_ptr<link::Discovery> discovery_;
};

}  // namespace

std::shared_ptr<PeerDiscovery> PeerDiscovery::onNetwork() { return std::make_shared<NetworkDiscovery>(); }

}  // namespace orv::app
