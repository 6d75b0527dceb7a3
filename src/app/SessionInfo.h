#pragma once
// The user interface's view of one running session.

#include <string>

#include "link/LinkInfo.h"
#include "model/DeviceInfo.h"

namespace orv::app {

// Which way the picture goes.
enum class SessionRole {
  source,   // this computer sends its screen to the peer
  display,  // this computer shows the peer's screen
};

// Changed only in place inside AppState::sessions, found by its id (the peer's id).
struct SessionInfo {
  SessionRole role = SessionRole::source;
  // The other computer's card as cleaned from its hello or accept.
  model::DeviceInfo peer;
  // Copied from the session when it began.
  link::LinkInfo link;
  // Stream size in pixels: on the sending side the session's own after its start, on the
  // displaying side from the stream configuration.
  int width = 0;
  int height = 0;
  // Sending side: as the receiver reports; displaying side: counted here each second.
  double fps = 0;
  // Display latency, sending side only.
  double latencyMs = 0;
  // The displaying computer's levels, 0 to 1.
  float remoteBrightness = 0.5F;
  float remoteVolume = 0.5F;
  // Keyboard and mouse of the displaying computer go to the sending one.
  bool forwarding = true;
  // This session carries the sending computer's sound.
  bool audio = true;

  const std::string& id() const { return peer.id; }
  bool operator==(const SessionInfo&) const = default;
};

}  // namespace orv::app
