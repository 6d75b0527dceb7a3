/*
 * Copies the state of the live objects into plain values, so that the view functions work on one
 * snapshot. windowData() gathers it all, with peerData() and sessionData() for the list entries
 * and permissionsData() for the system's answers. A copy does not follow later changes; a new one
 * has to be made. askFor() goes the other way, from a button to the system.
 */
#include "ui/LiveWindowData.h"

#include "platform/Facilities.h"
#include "services/SystemControl.h"

namespace orv::ui {

PeerData peerData(const link::DiscoveredPeer& peer) {
  PeerData p;
  p.id = peer.id;
  p.name = peer.name;
  p.modelName = peer.modelName;
  p.kind = peer.kind();
  p.panelWidth = peer.panelWidth;
  p.panelHeight = peer.panelHeight;
  p.displayAvailable = peer.displayAvailable;
  p.remoteStart = peer.remoteStart;
  p.busy = peer.busy;
  p.sending = peer.sending;
  p.encrypted = peer.encrypted;
  p.version = peer.version;
  // Worked out now and kept as a result, like the kind above.
  p.bestLink = peer.bestLink();
  return p;
}

SessionData sessionData(const app::SessionInfo& session) {
  SessionData s;
  s.id = session.id();
  // Any role but display becomes source, so each session is found by either displaySession() or
  // sourceSessions().
  s.role = session.role == app::SessionRole::display ? SessionRole::display : SessionRole::source;
  s.peerName = session.peer.name;
  s.peerShortType = std::string(session.peer.shortType());
  s.audio = session.audio;
  s.forwarding = session.forwarding;
  s.peerModelName = session.peer.modelName;
  s.peerKind = session.peer.kind();
  s.linkKind = session.link.kind;
  s.linkSpeed = session.link.speedText();
  s.localAddress = session.link.localAddress;
  s.remoteAddress = session.link.remoteAddress;
  s.width = session.width;
  s.height = session.height;
  s.fps = session.fps;
  s.latencyMs = session.latencyMs;
  s.remoteBrightness = session.remoteBrightness;
  s.remoteVolume = session.remoteVolume;
  return s;
}

WindowData windowData(const app::AppState& app, const model::AppSettings& settings,
                      const app::Updater& updater) {
  WindowData w;
  for (const auto& peer : app.peers.get()) w.peers.push_back(peerData(peer));
  for (const auto& session : app.sessions.get()) w.sessions.push_back(sessionData(session));
  w.connectingPeerID = app.connectingPeerID.get();
  w.message = app.message.get();
  w.availableVersion = updater.availableVersion.get();
  // AppState decides these two at the time of the copy; peerCard() only reads the results to
  // enable its buttons.
  w.canAddDisplay = app.canAddDisplay();
  w.canShowHere = app.canShowHere();
  w.settings.visibleAsDisplay = settings.visibleAsDisplay.get();
  w.settings.audioRoute = settings.audioRoute.get();
  w.settings.autoReconnect = settings.autoReconnect.get();
  w.settings.lastPeerName = settings.lastPeerName.get();
  w.settings.arrangement = settings.arrangement.get();
  const auto& me = app.me();
  // Filled by position, so the order has to stay the one MeData takes.
  w.me = MeData{me.name, me.modelName, me.panelWidth, me.kind()};
  w.permissions = permissionsData();
  return w;
}

void askFor(Permission permission, bool askForScreenRecording) {
  switch (permission) {
    case Permission::screenRecording:
      // Without the flag only the settings page opens. The outcome of the request is not looked
      // at: the page opens either way.
      if (askForScreenRecording) services::SystemControl::requestScreenRecording();
      services::SystemControl::openPrivacyPane("Privacy_ScreenCapture");
      break;
    case Permission::accessibility:
      services::SystemControl::requestAccessibility();
      services::SystemControl::openPrivacyPane("Privacy_Accessibility");
      break;
  }
}

PermissionsData permissionsData() {
  const auto& p = *platform::facilities().permissions;
  // Also by position: with the first two swapped, each permission would show the state of the
  // other.
  return PermissionsData{services::SystemControl::hasScreenRecording(),
                         services::SystemControl::hasAccessibility(), p.grantedBy(), p.missing()};
}

}  // namespace orv::ui
