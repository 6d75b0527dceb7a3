// The places where the connection roads meet the application state: the incoming policy
// the gate asks, the peer list, and the automatic reconnect and resume of the 3 s tick.
// Until the policy for incoming requests is written, every request is refused as busy,
// which leaves the state of this computer untouched; the reconnect and the resume do
// nothing yet.

#include "app/AppState.h"
#include "model/Control.h"

namespace orv::app {

std::optional<std::string> AppState::refuse(const model::DeviceInfo&, model::Intent) { return busyRefusal(); }

void AppState::onHello(std::shared_ptr<link::PeerLink> conn, const model::DeviceInfo&, model::Intent) {
  conn->send(model::control::Reject{busyRefusal()});
  conn->close();
}

void AppState::handlePeers(std::vector<link::DiscoveredPeer> list) {
  peers.set(std::move(list));
  autoReconnectIfNeeded();
  resumeIfNeeded();
}

void AppState::autoReconnectIfNeeded() {}

void AppState::resumeIfNeeded() {}

}  // namespace orv::app
