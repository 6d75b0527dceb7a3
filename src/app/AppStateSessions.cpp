// Session management: how a session begins once its greeting succeeded, how its reports
// reach the session list, what happens when it ends by itself, how the user ends one or
// all, forgets a paired computer, sets the receiver's levels and moves the keyboard, and
// how the remembered peers are kept.

#include <algorithm>
#include <limits>

#include "app/AppState.h"
#include "base/Queue.h"
#include "link/LinkKind.h"
#include "services/Loc.h"
#include "services/Log.h"

namespace orv::app {

using services::L;

// Looks the entry up by peer id and changes it in place. An unknown id is ignored without touching
// the list, so a report that arrives after forget() does nothing. The index is carried into
// modify() because the search ran on the read-only view.
void AppState::update(const std::string& peerID, const SessionChange& change) {
  const auto& list = sessions.get();
  auto it = std::find_if(list.begin(), list.end(), [&](const SessionInfo& s) { return s.id() == peerID; });
  if (it == list.end()) return;
  const auto index = static_cast<std::size_t>(it - list.begin());
  sessions.modify([&](std::vector<SessionInfo>& all) { change(all[index]); });
}

// The session is entered in sources_ and the session list before its callbacks are set and start()
// runs. A failure during start() comes back through onEnded, which finds the session in sources_
// and cleans up as for any later end.
void AppState::beginSource(std::shared_ptr<link::PeerLink> conn, const model::DeviceInfo& peer,
                           float brightness, float volume) {
  const std::string id = peer.id;
  std::shared_ptr<SendingSession> s = factory_.source ? factory_.source(conn, peer) : nullptr;
  if (!s) {
    services::Log::info("Sitzung mit " + peer.name + " nicht möglich: dieses Programm kann nicht senden");
    conn->close();
    return;
  }
  sessionStarts_[id] = clock_.now();
  // Only the first receiver carries the sound.
  s->setIsAudioSession(sourceOrder_.empty());
  // Counted before this session joins sources_, so it stands for itself as the initial 1. With two
  // wireless receivers and one wired one already running, the new session gets a share of 3.
  int share = 1;
  for (const auto& [other, session] : sources_) {
    if (!link::isWired(session->link().kind)) ++share;
  }
  s->setWirelessShare(share);
  sources_[id] = s;
  sourceOrder_.push_back(id);

  SessionInfo info;
  info.role = SessionRole::source;
  info.peer = peer;
  info.link = s->link();
  info.remoteBrightness = brightness;
  info.remoteVolume = volume;
  info.audio = s->isAudioSession();
  sessions.modify([&](std::vector<SessionInfo>& all) { all.push_back(std::move(info)); });

  // The session owns its callbacks, so a strong pointer to itself inside one would form a cycle
  // and keep it alive. Weak pointers also turn a late callback into a no-op once either side is
  // gone.
  std::weak_ptr<AppState> weak = weak_from_this();
  std::weak_ptr<SendingSession> weakSession = s;
  s->setOnStats([weak, id](std::optional<double> fps, std::optional<double> latencyMs) {
    if (auto self = weak.lock()) {
      self->update(id, [&](SessionInfo& e) {
        if (fps) e.fps = *fps;
        if (latencyMs) e.latencyMs = *latencyMs;
      });
    }
  });
  s->setOnRemoteLevels([weak, id](float b, float v) {
    if (auto self = weak.lock()) {
      self->update(id, [&](SessionInfo& e) {
        e.remoteBrightness = b;
        e.remoteVolume = v;
      });
    }
  });
  s->setOnRemoteControlMode([weak, id](bool on) {
    if (auto self = weak.lock()) self->update(id, [&](SessionInfo& e) { e.forwarding = on; });
  });
  s->setOnEnded([weak, weakSession, id](std::optional<std::string> reason) {
    auto self = weak.lock();
    auto session = weakSession.lock();
    if (!self || !session) return;
    // Only while it is still this peer's session: one that was stopped or replaced is gone.
    auto it = self->sources_.find(id);
    if (it == self->sources_.end() || it->second != session) return;
    // Passes a copy of the id, so that ended() does not depend on the string captured in the
    // callback that is still running.
    self->ended(std::string(id), reason);
  });

  s->start(settings);
  // The stream size is known only once start() has returned. If the session ended during start(),
  // its entry is already gone and this update does nothing.
  update(id, [&](SessionInfo& e) {
    e.width = s->streamWidth();
    e.height = s->streamHeight();
  });
  publishTXT();
}

void AppState::beginDisplay(std::shared_ptr<link::PeerLink> conn, const model::DeviceInfo& peer) {
  const std::string id = peer.id;
  std::shared_ptr<DisplayingSession> d = factory_.display ? factory_.display(conn, peer) : nullptr;
  if (!d) {
    services::Log::info("Sitzung mit " + peer.name + " nicht möglich: dieses Programm kann nicht anzeigen");
    conn->close();
    return;
  }
  sessionStarts_[id] = clock_.now();
  display_ = d;
  displayPeerID_ = id;
  // Remembered from the start of the session, so that ended() and armResume() know which peer to
  // return to. The armed flag is dropped because a display session now exists.
  settings.resumePeerID.set(id);
  resumeArmed_ = false;

  SessionInfo info;
  info.role = SessionRole::display;
  info.peer = peer;
  info.link = d->link();
  sessions.modify([&](std::vector<SessionInfo>& all) { all.push_back(std::move(info)); });

  std::weak_ptr<AppState> weak = weak_from_this();
  std::weak_ptr<DisplayingSession> weakSession = d;
  d->setOnEnded([weak, weakSession, id](std::optional<std::string> reason) {
    auto self = weak.lock();
    auto session = weakSession.lock();
    // Comparing the pointers, not the id, keeps a late end of an earlier session with the same
    // peer from tearing down its successor.
    if (!self || !session || self->display_ != session) return;
    self->ended(std::string(id), reason);
  });
  d->setOnForwardingChanged([weak, id](bool on) {
    if (auto self = weak.lock()) self->update(id, [&](SessionInfo& e) { e.forwarding = on; });
  });
  d->setOnStats([weak, id](double fps) {
    if (auto self = weak.lock()) self->update(id, [&](SessionInfo& e) { e.fps = fps; });
  });
  d->setOnConfig([weak, id](int width, int height) {
    if (auto self = weak.lock()) {
      self->update(id, [&](SessionInfo& e) {
        e.width = width;
        e.height = height;
      });
    }
  });

  d->start();
  if (display_ == d) d->sendLevels();  // unless it ended while starting
  publishTXT();
}

// Everything needed from the session (start time, name, role, whether the peer's user stopped it)
// is read before forget(), which erases all of it. The message and the re-arming follow
// afterwards, from these local copies.
void AppState::ended(const std::string& peerID, const std::optional<std::string>& reason) {
  const double now = clock_.now();
  // No start time counts as the distant past: a long session.
  auto started = sessionStarts_.find(peerID);
  const double elapsed =
      started == sessionStarts_.end() ? std::numeric_limits<double>::infinity() : now - started->second;
  const bool quick = elapsed < kQuickFailureSeconds;
  // Counts quick ends in a row, whichever peer they came from: two short sessions give 1 and 2,
  // and a longer one sets it back to 0.
  quickFailures_ = quick ? quickFailures_ + 1 : 0;
  // An empty text is no text: it would show an empty banner.
  const std::optional<std::string> why = reason && !reason->empty() ? reason : std::nullopt;
  services::Log::info("Sitzung beendet (" + peerID + "): " + why.value_or("-"));

  const auto& list = sessions.get();
  auto info = std::find_if(list.begin(), list.end(), [&](const SessionInfo& s) { return s.id() == peerID; });
  // Must be a copy, because forget() erases the list entry it comes from. The generic text stands
  // in when no entry is left.
  const std::string name = info != list.end() ? info->peer.name : L("anderer Mac");
  const bool wasDisplay = info != list.end() && info->role == SessionRole::display;
  bool peerStopped = false;
  if (wasDisplay) {
    peerStopped = display_ && display_->peerUserStopped();
  } else if (auto s = sources_.find(peerID); s != sources_.end()) {
    peerStopped = s->second->peerUserStopped();
  }
  if (!quick) resumeFailures_ = 0;

  forget(peerID, true);

  if (peerStopped) {
    // The peer's user ended it: nothing comes back by itself.
    if (wasDisplay) {
      settings.resumePeerID.set("");
    } else {
      removeLastPeer(peerID);
    }
    message.set(L("%@ hat die Verbindung getrennt.", name));
  } else if (!userDisconnected_) {
    std::string text = why ? *why : L("Verbindung zu %@ getrennt.", name);
    bool arm = false;
    if (wasDisplay && settings.resumeAfterSleep.get() && !settings.resumePeerID.get().empty()) {
      // The first two quick failures in a row still arm the automatic return. From the third on it
      // is disarmed and the user is asked to reconnect by hand.
      if (quickFailures_ >= 3) {
        text =
            L("Die Verbindung zu %@ bricht immer wieder ab. Bitte über „Hier anzeigen“ neu verbinden.", name);
        resumeArmed_ = false;
      } else {
        text = L("Verbindung zu %1$@ unterbrochen – verbinde automatisch neu, sobald %1$@ erreichbar ist.",
                 name);
        arm = true;
      }
    }
    // From the fifth quick failure on, this text replaces whichever one was chosen above, for both
    // roles. Nothing is armed at that point, since the limit of three was passed earlier.
    if (quickFailures_ >= 5) {
      text =
          L("Die Verbindung zu %1$@ bricht immer wieder ab. Automatisches Verbinden ist pausiert. Bitte "
            "Orvelline auf %1$@ auf die neueste Version bringen und neu starten.",
            name);
    }
    message.set(std::move(text));
    // Has to come after forget(), because armResume() returns at once while the session list still
    // has an entry.
    if (arm) armResume("Verbindung unterbrochen");
  }
  lastAutoAttempt_ = now;
  publishTXT();
}

// UserStop goes out before stop(), while the session can still send, so that the peer can tell a
// deliberate end from a lost connection. The session stays registered here; callers follow up with
// forget().
void AppState::stopSession(const std::string& peerID, bool tellPeer) {
  if (display_ && displayPeerID_ == peerID) {
    if (tellPeer) display_->send(model::control::UserStop{});
    display_->stop();
  }
  if (auto it = sources_.find(peerID); it != sources_.end()) {
    if (tellPeer) it->second->send(model::control::UserStop{});
    it->second->stop();
  }
}

// Ends one session when a peer is named and others are running, otherwise all of them. With A and
// B connected, disconnect(A) leaves B alone; with only A connected, the same call takes the last
// branch and also sets userDisconnected_, as a call without a peer does.
void AppState::disconnect(const std::optional<std::string>& peerID) {
  quickFailures_ = 0;
  resumeArmed_ = false;
  reconnectSuspended_.clear();
  if (peerID && !isConnected(*peerID)) {
    // A choice made while that session still ran (a menu that was open): there is nothing
    // to end, and the other sessions go on.
    removeLastPeer(*peerID);
    return;
  }
  if (peerID && sessions.get().size() > 1) {
    removeLastPeer(*peerID);
    stopSession(*peerID, true);
    forget(*peerID, true);
  } else {
    userDisconnected_ = true;
    if (display_) settings.resumePeerID.set("");
    // A copy, because forget() removes entries from the live list during the loop.
    const auto running = sessions.get();
    for (const auto& s : running) {
      stopSession(s.id(), true);
      // No rerouting per session, since all of them are going.
      forget(s.id(), false);
    }
  }
  publishTXT();
}

// Removes every trace of a peer from the state at once, but releases the session object later.
// Parts that are not there are skipped, so it can be called for a peer with either role or with no
// session. It does not stop the session; callers do that first where it still runs.
void AppState::forget(const std::string& peerID, bool reroute) {
  std::shared_ptr<DisplayingSession> display;
  if (display_ && displayPeerID_ == peerID) {
    display = std::exchange(display_, nullptr);
    displayPeerID_.clear();
  }
  std::shared_ptr<SendingSession> source;
  if (auto it = sources_.find(peerID); it != sources_.end()) {
    source = std::move(it->second);
    sources_.erase(it);
  }
  std::erase(sourceOrder_, peerID);
  if (isConnected(peerID)) {
    sessions.modify([&](std::vector<SessionInfo>& all) {
      std::erase_if(all, [&](const SessionInfo& s) { return s.id() == peerID; });
    });
  }
  sessionStarts_.erase(peerID);
  levelSendWork_.erase(peerID);  // the timer's handle cancels a pending send
  // Clearing a std::function while it executes would destroy captures it is still using. The moved
  // pointers also keep the session alive until the queued block has run.
  if (source || display) {
    // Let go on the next turn: this may run inside one of the session's own callbacks.
    base::Queue::main().async([source = std::move(source), display = std::move(display)] {
      if (source) dropCallbacks(*source);
      if (display) dropCallbacks(*display);
    });
  }
  // Runs last, when sourceOrder_ and sources_ hold only the remaining receivers.
  if (reroute) updateAudioRouting(settings.audioRoute.get());
}

// Must clear every callback that beginSource() sets; one added there needs its line here too.
void AppState::dropCallbacks(SendingSession& session) {
  session.setOnStats(nullptr);
  session.setOnRemoteLevels(nullptr);
  session.setOnRemoteControlMode(nullptr);
  session.setOnEnded(nullptr);
}

void AppState::dropCallbacks(DisplayingSession& session) {
  session.setOnEnded(nullptr);
  session.setOnForwardingChanged(nullptr);
  session.setOnStats(nullptr);
  session.setOnConfig(nullptr);
}

// Writes the setting only when the id was really in the list.
void AppState::removeLastPeer(const std::string& peerID) {
  auto ids = settings.lastPeerIDs.get();
  if (std::erase(ids, peerID) > 0) settings.lastPeerIDs.set(std::move(ids));
}

// Disconnects first, while the session can still be told, and then removes the trust and the
// remembered ids. Removing an id that disconnect() already took out is harmless.
void AppState::unpair(const std::string& peerID) {
  if (isConnected(peerID)) disconnect(peerID);
  trust().remove(peerID);
  removeLastPeer(peerID);
  if (settings.resumePeerID.get() == peerID) settings.resumePeerID.set("");
}

// The shown level changes at once, while the message to the receiver waits in throttle(). The
// session is looked up again when the timer fires, since it may have ended or been replaced
// meanwhile.
void AppState::setRemoteBrightness(const std::string& peerID, float level) {
  update(peerID, [&](SessionInfo& e) { e.remoteBrightness = level; });
  throttle(peerID, [weak = weak_from_this(), peerID, level] {
    auto self = weak.lock();
    if (!self) return;
    if (auto it = self->sources_.find(peerID); it != self->sources_.end())
      it->second->send(model::control::SetBrightness{level});
  });
}

void AppState::setRemoteVolume(const std::string& peerID, float level) {
  update(peerID, [&](SessionInfo& e) { e.remoteVolume = level; });
  throttle(peerID, [weak = weak_from_this(), peerID, level] {
    auto self = weak.lock();
    if (!self) return;
    if (auto it = self->sources_.find(peerID); it != self->sources_.end())
      it->second->send(model::control::SetVolume{level});
  });
}

// Each call restarts the delay, so a slider dragged through 0.3, 0.4 and 0.5 without a long enough
// pause sends only 0.5. The map owns the timer handle, which is why forget() can cancel the send
// by erasing it.
void AppState::throttle(const std::string& peerID, std::function<void()> work) {
  // Replacing the handle cancels the pending send.
  levelSendWork_[peerID] = base::Queue::main().after(kLevelDebounceSeconds, std::move(work));
}

// The role decides the route: a display session switches its own input and notifies the peer,
// while a sending session only asks the other computer through ControlMode.
void AppState::setForwarding(const std::string& peerID, bool on) {
  update(peerID, [&](SessionInfo& e) { e.forwarding = on; });
  if (display_ && displayPeerID_ == peerID) display_->setForwarding(on, true);
  if (auto it = sources_.find(peerID); it != sources_.end())
    it->second->send(model::control::ControlMode{on});
}

// Arms only when the user allows resuming, a peer is remembered and no session is running. It
// clears the failure count and makes a first attempt right away through resumeIfNeeded().
void AppState::armResume(const std::string& reason) {
  if (!settings.resumeAfterSleep.get() || settings.resumePeerID.get().empty() || !sessions.get().empty())
    return;
  if (!resumeArmed_) services::Log::info("Wiederverbinden bereit (" + reason + ")");
  // Arming again while armed restarts the 30 minutes, without a line.
  resumeArmed_ = true;
  resumeArmedAt_ = clock_.now();
  resumeFailures_ = 0;
  resumeIfNeeded();
}

}  // namespace orv::app
