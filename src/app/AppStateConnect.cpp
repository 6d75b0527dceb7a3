// The outgoing road: the two user actions, the common connect with its refusals, the dial,
// and the greeting over the dialled, encrypted connection (trust, hello, the wait for the
// answer, the pairing the peer may ask for) up to the session it begins or the text that
// says why not.
//
// One attempt at a time: connectingPeerID is set from the start of the dial until the
// attempt ends, and greeting_ holds the greeting's state while it runs. The connection's
// callbacks and the pairing hold the greeting weakly, so once an attempt ended (and its
// greeting was let go) whatever still arrives for it finds nothing.

#include <algorithm>

#include "app/AppState.h"
#include "base/Queue.h"
#include "base/Unicode.h"
#include "services/Loc.h"
#include "services/Log.h"
#include "services/SystemControl.h"

namespace orv::app {

using services::L;
namespace control = model::control;

// The state of one greeting, shared by its handlers (close, message, answer time-out,
// pairing finished). Every handler does nothing once `done` is set.
struct AppState::Greeting {
  std::shared_ptr<link::PeerLink> conn;
  link::DiscoveredPeer peer;
  model::Intent intent = model::Intent::push;
  bool automatic = false;
  bool done = false;
  std::shared_ptr<link::Pairing> pairing;
  base::Timer answerTimeout;
};

namespace {

// ["en0", "wlan0"]
std::string interfaceList(const link::DiscoveredPeer& peer) {
  std::string out = "[";
  for (std::size_t i = 0; i < peer.interfaces.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + peer.interfaces[i].name + "\"";
  }
  return out + "]";
}

std::string needsPairingText(const link::DiscoveredPeer& peer) {
  return L("%@ muss neu gekoppelt werden. Bitte einmal von Hand verbinden.", peer.name);
}

}  // namespace

void AppState::sendScreen(const link::DiscoveredPeer& peer) {
  if (!services::SystemControl::hasScreenRecording()) {
    services::SystemControl::requestScreenRecording();
    message.set(
        L("Bitte erlaube Orvelline die Bildschirmaufnahme (Systemeinstellungen → Datenschutz & Sicherheit) "
          "und starte die App danach neu."));
    return;
  }
  connect(peer, model::Intent::push, false);
  if (!services::SystemControl::hasAccessibility()) {
    services::SystemControl::requestAccessibility();
    message.set(
        L("Damit Maus und Tastatur des %@ diesen Mac steuern können, braucht Orvelline die Erlaubnis "
          "„Bedienungshilfen“: Systemeinstellungen → Datenschutz & Sicherheit → Bedienungshilfen → Orvelline "
          "einschalten. Steht Orvelline dort schon, einmal mit „–“ entfernen und neu hinzufügen (nach jedem "
          "Update nötig, solange die App nicht signiert ist).",
          model::title(peer.kind())));
  }
}

void AppState::showHere(const link::DiscoveredPeer& peer) { connect(peer, model::Intent::pull, false); }

void AppState::connect(const link::DiscoveredPeer& peer, model::Intent intent, bool automatic) {
  if (connectingPeerID.get()) return;
  if (isConnected(peer.id)) return;
  // A manual attempt shows why it cannot start; an automatic one just does not.
  auto refuseWith = [&](std::string text) {
    if (!automatic) message.set(std::move(text));
  };
  if (intent == model::Intent::pull && !sessions.get().empty()) {
    return refuseWith(
        L("Bitte zuerst die laufende Verbindung trennen – dieser Mac kann nicht gleichzeitig senden und "
          "anzeigen."));
  }
  if (intent == model::Intent::push && display_) {
    return refuseWith(L("Dieser Mac zeigt gerade einen anderen Bildschirm an. Bitte zuerst trennen."));
  }
  if (intent == model::Intent::push && sources_.size() >= static_cast<std::size_t>(kMaxDisplays)) {
    return refuseWith(
        L("Es können höchstens %d Macs gleichzeitig als Bildschirm genutzt werden.", kMaxDisplays));
  }
  if (!peer.encrypted) {
    return refuseWith(
        L("Auf %@ läuft eine ältere Version ohne Verschlüsselung. Bitte aktualisiere Orvelline dort.",
          peer.name));
  }

  if (!automatic) {
    quickFailures_ = 0;
    resumeFailures_ = 0;
    reconnectSuspended_.clear();
  }
  autoAttempt_ = automatic;
  services::Log::info("Verbinde mit " + peer.name + " (" + std::string(intent.rawValue()) +
                      "), Wege: " + interfaceList(peer) + ", dortige Version: " + peer.version +
                      ", laufende Displays: " + std::to_string(sources_.size()));
  connectingPeerID.set(peer.id);
  message.set(std::nullopt);
  userDisconnected_ = false;

  discovery_->connect(peer, [weak = weak_from_this(), peer, intent](std::shared_ptr<link::PeerLink> conn,
                                                                    std::optional<base::Error> error) {
    base::Queue::main().async(
        [weak, peer, intent, conn = std::move(conn), error = std::move(error)]() mutable {
          auto self = weak.lock();
          if (!self) {
            if (conn) conn->cancel();
            return;
          }
          self->dialed(peer, intent, std::move(conn), error);
        });
  });
}

void AppState::dialed(const link::DiscoveredPeer& peer, model::Intent intent,
                      std::shared_ptr<link::PeerLink> conn, const std::optional<base::Error>& error) {
  if (conn) return handshakeOutgoing(std::move(conn), peer, intent);
  connectingPeerID.set(std::nullopt);
  if (autoAttempt_) return autoAttemptFailed(L("keine Verbindung"), false, peer.id, intent);
  const std::string detail = error ? " (" + error->text + ")" : std::string();
  message.set(L(
      "Keine Verbindung zu %@ möglich%@. Läuft Orvelline dort in der neuesten Version? Unter macOS 15+ muss "
      "außerdem „Lokales Netzwerk“ für Orvelline erlaubt sein (Systemeinstellungen → Datenschutz & "
      "Sicherheit "
      "→ Lokales Netzwerk).",
      peer.name, detail));
}

void AppState::handshakeOutgoing(std::shared_ptr<link::PeerLink> conn, const link::DiscoveredPeer& peer,
                                 model::Intent intent) {
  const bool trusted = trust().isTrusted(conn->remoteKey(), peer.id);
  // Automatic attempts never pair.
  if (autoAttempt_ && !trusted) {
    connectingPeerID.set(std::nullopt);
    conn->close();
    return autoAttemptFailed(needsPairingText(peer), true, peer.id, intent);
  }
  conn->setAuthorized(trusted);

  auto g = std::make_shared<Greeting>();
  g->conn = conn;
  g->peer = peer;
  g->intent = intent;
  g->automatic = autoAttempt_;
  greeting_ = g;

  std::weak_ptr<AppState> weakSelf = weak_from_this();
  std::weak_ptr<Greeting> weakG = g;
  conn->setOnClose([weakSelf, weakG](const std::optional<base::Error>&) {
    base::Queue::main().async([weakSelf, weakG] {
      auto self = weakSelf.lock();
      auto greeting = weakG.lock();
      if (self && greeting) self->greetingClosed(greeting);
    });
  });
  conn->setOnControl([weakSelf, weakG](const model::Control& m) {
    base::Queue::main().async([weakSelf, weakG, m] {
      auto self = weakSelf.lock();
      auto greeting = weakG.lock();
      if (self && greeting) self->greetingControl(greeting, m);
    });
  });
  conn->send(control::Hello{me_, intent, trusted});
  g->answerTimeout = base::Queue::main().after(kAnswerTimeoutSeconds, [weakSelf, weakG] {
    auto self = weakSelf.lock();
    auto greeting = weakG.lock();
    if (self && greeting) self->greetingTimedOut(greeting);
  });
}

void AppState::greetingControl(const std::shared_ptr<Greeting>& g, const model::Control& received) {
  if (g->done) return;
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, control::PairStart>) {
          if (g->pairing) {
            g->pairing->handle(received);
          } else if (g->automatic) {
            needsPairingAgain(g);
          } else {
            startPairing(g, received);
          }
        } else if constexpr (std::is_same_v<T, control::PairNonce> ||
                             std::is_same_v<T, control::PairReveal> ||
                             std::is_same_v<T, control::PairConfirm>) {
          if (g->pairing) g->pairing->handle(received);
        } else if constexpr (std::is_same_v<T, control::Accept>) {
          greetingAccepted(g, m);
        } else if constexpr (std::is_same_v<T, control::Reject>) {
          greetingRefused(g, m.reason);
        }
      },
      received);
}

void AppState::needsPairingAgain(const std::shared_ptr<Greeting>& g) {
  endAttempt(g);
  g->conn->close();
  autoAttemptFailed(needsPairingText(g->peer), true, g->peer.id, g->intent);
}

void AppState::startPairing(const std::shared_ptr<Greeting>& g, const model::Control& pairStart) {
  g->conn->setAuthorized(false);
  model::DeviceInfo card;
  card.id = g->peer.id;
  card.name = g->peer.name;
  card.model = g->peer.model;
  card.modelName = g->peer.modelName;
  card.appVersion = g->peer.version;
  std::weak_ptr<AppState> weakSelf = weak_from_this();
  std::weak_ptr<Greeting> weakG = g;
  g->pairing = link::Pairing::create(g->conn, card.cleaned(), /*initiator=*/true,
                                     [weakSelf, weakG](bool success) {
                                       auto self = weakSelf.lock();
                                       auto greeting = weakG.lock();
                                       if (self && greeting) self->greetingPaired(greeting, success);
                                     },
                                     {.trust = &trust(), .queue = &base::Queue::main(), .nonce = {}});
  closePairingWindow();
  if (makeWindow_) pairingWindow_ = makeWindow_(g->pairing, /*incoming=*/false);
  g->pairing->handle(pairStart);
}

void AppState::greetingPaired(const std::shared_ptr<Greeting>& g, bool success) {
  closePairingWindow();
  if (success) {
    // The peer's gate hands the connection to its policy now; its answer follows.
    g->conn->setAuthorized(true);
    return;
  }
  if (g->done) return;
  endAttempt(g);
  message.set(L("Die Kopplung mit %@ wurde nicht abgeschlossen.", g->peer.name));
  g->conn->close();
}

void AppState::greetingAccepted(const std::shared_ptr<Greeting>& g, const control::Accept& accept) {
  const model::DeviceInfo info = accept.info.cleaned();
  // The answer must come from the computer that was dialled, over a link whose key is
  // trusted for that id: a card naming another id (a duplicated key in a hand-edited
  // trust file) would otherwise register a session under a running id. The close that
  // follows ends the attempt.
  if (!g->conn->authorized() || info.id != g->peer.id || !trust().isTrusted(g->conn->remoteKey(), info.id)) {
    g->conn->close();
    return;
  }
  endAttempt(g);
  if (g->intent == model::Intent::pull) {
    beginDisplay(g->conn, info);
    return;
  }
  if (!sources_.empty() || g->automatic) {
    auto ids = settings.lastPeerIDs.get();
    if (std::find(ids.begin(), ids.end(), info.id) == ids.end()) {
      ids.push_back(info.id);
      settings.lastPeerIDs.set(std::move(ids));
    }
  } else {
    settings.lastPeerIDs.set({info.id});
  }
  settings.lastPeerID.set(info.id);
  settings.lastPeerName.set(info.name);
  beginSource(g->conn, info, accept.brightness, accept.volume);
}

void AppState::greetingRefused(const std::shared_ptr<Greeting>& g, const std::string& reason) {
  const std::string r = reason.substr(0, base::graphemePrefixLength(reason, kRefusalLength));
  endAttempt(g);
  // A refusal that arrives while the codes are compared ends that pairing too: it would
  // otherwise hold the connection until its own time-out.
  if (auto pairing = std::exchange(g->pairing, nullptr)) pairing->cancel();
  closePairingWindow();
  if (g->automatic) {
    const bool busy = r.rfind(kBusyMark, 0) == 0 || r.find("verbunden") != std::string::npos;
    autoAttemptFailed(r, !busy, g->peer.id, g->intent);
  } else {
    message.set(r);
  }
  g->conn->close();
}

void AppState::greetingTimedOut(const std::shared_ptr<Greeting>& g) {
  if (g->done || g->pairing) return;
  endAttempt(g);
  if (g->automatic) {
    autoAttemptFailed(L("keine Antwort"), false, g->peer.id, g->intent);
  } else {
    message.set(L("%@ antwortet nicht.", g->peer.name));
  }
  g->conn->close();
}

void AppState::greetingClosed(const std::shared_ptr<Greeting>& g) {
  if (g->done) return;
  endAttempt(g);
  if (auto pairing = std::exchange(g->pairing, nullptr)) pairing->cancel();
  closePairingWindow();
  if (g->automatic) {
    autoAttemptFailed(L("vorzeitig beendet"), false, g->peer.id, g->intent);
  } else {
    message.set(L("%@ hat die Verbindung beendet.", g->peer.name));
  }
}

void AppState::endAttempt(const std::shared_ptr<Greeting>& g) {
  g->done = true;
  g->answerTimeout.cancel();
  if (greeting_ == g) greeting_.reset();
  connectingPeerID.set(std::nullopt);
}

void AppState::closePairingWindow() {
  if (auto window = std::exchange(pairingWindow_, nullptr)) window->close();
}

}  // namespace orv::app
