/*
 * Looks a peer up by scanning the application state's current list in order.
 */
#include "ui/PeerActions.h"

namespace orv::ui {

std::optional<link::DiscoveredPeer> peerWithID(const app::AppState& app, std::string_view peerID) {
  for (const auto& peer : app.peers.get()) {
    if (peer.id == peerID) return peer;
  }
  return std::nullopt;
}

}  // namespace orv::ui
