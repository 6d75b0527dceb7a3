// What the gate asks of the application state about requests other computers make (the
// refusal before a pairing, the decision on an authorised hello), the peer list, and the
// two ways sessions come back by themselves: the automatic reconnect of the sending side
// and the resume of the displaying side, both run by the 3 s tick and by each peer list.

#include <algorithm>

#include "app/AppState.h"
#include "services/Loc.h"
#include "services/Log.h"
#include "services/SystemControl.h"

namespace orv::app {

using services::L;
namespace control = model::control;

// Refusals go to the peer in German (services::wireText): the peer shows them as they stand
// and reads them, whatever language either computer shows.
std::optional<std::string> AppState::refuse(const model::DeviceInfo&, model::Intent intent) {
  if (connectingPeerID.get()) return busyRefusal();
  if (intent == model::Intent::push && !sessions.get().empty()) return busyRefusal();
  if (intent == model::Intent::pull && (display_ || sources_.size() > 2)) return busyRefusal();
  if (intent == model::Intent::push && !settings.visibleAsDisplay.get())
    return services::wireText("%@ ist nicht als Display freigegeben.", me_.name);
  if (intent == model::Intent::pull && !settings.allowRemoteStart.get())
    return services::wireText("%@ erlaubt keinen Start von einem anderen Mac.", me_.name);
  return std::nullopt;
}

void AppState::onHello(std::shared_ptr<link::PeerLink> conn, const model::DeviceInfo& info,
                       model::Intent intent) {
  auto refuseWith = [&](const std::string& reason) {
    conn->send(control::Reject{reason});
    conn->close();
  };
  if (connectingPeerID.get()) return refuseWith(busyRefusal());
  if (isConnected(info.id)) {
    // The same computer again: its old session goes without a word and without an end.
    services::Log::info("Neue Verbindung von " + info.name + " ersetzt die alte");
    stopSession(info.id, false);
    forget(info.id, true);
  }
  if (intent == model::Intent::pull) {
    if (display_)
      return refuseWith(services::wireText("%@ zeigt gerade einen anderen Bildschirm an.", me_.name));
    if (sources_.size() > 2)
      return refuseWith(services::wireText("%@ sendet bereits an %d Macs.", me_.name, kMaxDisplays));
    if (!settings.allowRemoteStart.get())
      return refuseWith(services::wireText("%@ erlaubt keinen Start von einem anderen Mac.", me_.name));
    if (!services::SystemControl::hasScreenRecording())
      return refuseWith(
          services::wireText("Auf %@ ist die Bildschirmaufnahme noch nicht erlaubt.", me_.name));
    // The accept goes first: it is the first answer the other side reads after its hello.
    conn->send(control::Accept{me_, 0, 0});
    beginSource(std::move(conn), info, 0.5F, 0.5F);
    return;
  }
  if (!sessions.get().empty()) return refuseWith(busyRefusal());
  if (!settings.visibleAsDisplay.get())
    return refuseWith(services::wireText("%@ ist nicht als Display freigegeben.", me_.name));
  conn->send(control::Accept{me_, services::SystemControl::brightness(), services::SystemControl::volume()});
  beginDisplay(std::move(conn), info);
}

void AppState::handlePeers(std::vector<link::DiscoveredPeer> list) {
  peers.set(std::move(list));
  const std::string& resumeID = settings.resumePeerID.get();
  const auto& now = peers.get();
  const bool visible =
      !resumeID.empty() &&
      std::any_of(now.begin(), now.end(), [&](const link::DiscoveredPeer& p) { return p.id == resumeID; });
  if (visible && !resumePeerVisible_ && sessions.get().empty()) {
    const std::string& name = settings.lastPeerName.get();
    armResume((name.empty() ? std::string("anderer Mac") : name) + " wieder erreichbar");
  }
  resumePeerVisible_ = visible;
  autoReconnectIfNeeded();
  resumeIfNeeded();
}

void AppState::autoReconnectIfNeeded() {
  if (!settings.autoReconnect.get()) return;
  if (display_) return;
  if (sources_.size() > 2) return;
  if (connectingPeerID.get()) return;
  if (userDisconnected_) return;
  if (quickFailures_ > kMaxReconnectQuickFailures) return;
  const auto step = static_cast<std::size_t>(std::min(quickFailures_, kMaxReconnectQuickFailures));
  if (!(clock_.now() - lastAutoAttempt_ > kReconnectBackoff[step])) return;
  if (!services::SystemControl::hasScreenRecording()) return;

  // A copy: connect() may change the settings and the list.
  const auto ids = settings.lastPeerIDs.get();
  const auto list = peers.get();
  for (const auto& id : ids) {
    if (id.empty() || isConnected(id) || reconnectSuspended_.contains(id) || !trust().knows(id)) continue;
    auto peer = std::find_if(list.begin(), list.end(), [&](const link::DiscoveredPeer& p) {
      return p.id == id && p.canReceive() && p.encrypted;
    });
    if (peer == list.end()) continue;
    lastAutoAttempt_ = clock_.now();
    connect(*peer, model::Intent::push, true);
    return;
  }
}

void AppState::resumeIfNeeded() {
  if (!resumeArmed_) return;
  if (!settings.resumeAfterSleep.get()) return;
  if (!sessions.get().empty()) return;
  if (connectingPeerID.get()) return;
  const double now = clock_.now();
  if (now - resumeArmedAt_ > kResumeWindowSeconds) {
    services::Log::info("Wiederverbinden aufgegeben (30 Minuten)");
    resumeArmed_ = false;
    return;
  }
  if (quickFailures_ > kMaxResumeQuickFailures) return;
  const double spacing =
      resumeFailures_ > kResumeFailuresBeforeSlow ? kResumeSlowSpacingSeconds : kResumeSpacingSeconds;
  if (!(now - lastResumeAttempt_ > spacing)) return;
  const std::string id = settings.resumePeerID.get();
  const auto list = peers.get();
  auto peer =
      std::find_if(list.begin(), list.end(), [&](const link::DiscoveredPeer& p) { return p.id == id; });
  if (peer == list.end()) return;
  if (!peer->remoteStart || peer->busy || !peer->encrypted || !trust().knows(peer->id)) return;
  lastResumeAttempt_ = now;
  services::Log::info("Wiederverbinden mit " + peer->name + " (Versuch " +
                      std::to_string(resumeFailures_ + 1) + ")");
  connect(*peer, model::Intent::pull, true);
}

void AppState::autoAttemptFailed(const std::string& text, bool fatal, const std::string& peerID,
                                 model::Intent intent) {
  services::Log::info("Automatischer Verbindungsversuch fehlgeschlagen: " + text);
  ++resumeFailures_;
  if (!fatal) return;
  resumeArmed_ = false;
  // Dialling it again would only fail again (or ask it for a pairing every few seconds).
  if (intent == model::Intent::push) reconnectSuspended_.insert(peerID);
  message.set(L("Automatisches Wiederverbinden nicht möglich: %@", text));
}

}  // namespace orv::app
