#pragma once
// What the views' peer buttons and menu entries call with their peer: the connection roads
// of the application state, handed in by the program's entry. A view names its peer by id
// and looks it up again when it is clicked, since the peer may have left in between.
//
// Thread: the main queue.

#include <functional>
#include <optional>
#include <string_view>

#include "app/AppState.h"
#include "link/DiscoveredPeer.h"

namespace orv::ui {

// An empty function does nothing.
struct PeerActions {
  std::function<void(const link::DiscoveredPeer&)> showHere;
  std::function<void(const link::DiscoveredPeer&)> sendScreen;
};

// A copy of the first peer of the application state's list with that id (the action may
// change the list); nothing when none has it.
std::optional<link::DiscoveredPeer> peerWithID(const app::AppState& app, std::string_view peerID);

}  // namespace orv::ui
