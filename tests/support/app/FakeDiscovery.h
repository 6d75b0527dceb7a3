#pragma once
// Discovery without a network: it records the record it was started with and every record
// published since, and lets a test deliver peer lists, incoming connections and the
// outcome of each dial. Deliveries run synchronously, as on the discovery's queue; the
// application state re-posts them to the main queue.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/PeerDiscovery.h"

namespace orv::test {

class FakeDiscovery final : public app::PeerDiscovery {
 public:
  struct Published {
    std::string name;
    link::TxtDictionary txt;
  };
  struct Dial {
    link::DiscoveredPeer peer;
    DialCompletion completion;
  };

  void setOnPeers(std::function<void(const std::vector<link::DiscoveredPeer>&)> fn) override {
    onPeers_ = std::move(fn);
  }
  void setOnIncoming(std::function<void(std::shared_ptr<link::PeerLink>)> fn) override {
    onIncoming_ = std::move(fn);
  }
  void start(const model::DeviceInfo& me, const link::TxtDictionary& txt) override {
    started = Published{me.name, txt};
  }
  void updateTXT(const std::string& name, const link::TxtDictionary& txt) override {
    published.push_back(Published{name, txt});
  }
  void connect(const link::DiscoveredPeer& peer, DialCompletion completion) override {
    dials.push_back(Dial{peer, std::move(completion)});
  }

  void deliverPeers(const std::vector<link::DiscoveredPeer>& list) {
    if (onPeers_) onPeers_(list);
  }
  void deliverIncoming(std::shared_ptr<link::PeerLink> conn) {
    if (onIncoming_) onIncoming_(std::move(conn));
  }
  // Ends the dial of that index with a connection, or with none and the error.
  void completeDial(std::size_t index, std::shared_ptr<link::PeerLink> conn,
                    std::optional<base::Error> error = std::nullopt) {
    if (auto fn = std::exchange(dials.at(index).completion, nullptr)) fn(std::move(conn), std::move(error));
  }

  // The newest record: the published one, else the one of start().
  std::optional<link::TxtDictionary> lastTxt() const {
    if (!published.empty()) return published.back().txt;
    if (started) return started->txt;
    return std::nullopt;
  }

  std::optional<Published> started;
  std::vector<Published> published;
  std::vector<Dial> dials;

 private:
  std::function<void(const std::vector<link::DiscoveredPeer>&)> onPeers_;
  std::function<void(std::shared_ptr<link::PeerLink>)> onIncoming_;
};

}  // namespace orv::test
