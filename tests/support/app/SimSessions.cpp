/*
 * Stands in for the sending and displaying sessions, recording the owner's calls and passing a
 * test's reports on to the owner's callbacks. The factory makes each session, gives it a link and
 * perhaps a start failure, and may tie it to its connection. It keeps weak pointers only, so the
 * lookups and counts show which sessions others still hold. Both kinds end through reportEnd(),
 * which lets one end through.
 */
#include "support/app/SimSessions.h"

#include "base/Queue.h"

namespace orv::test {
namespace {

// The session hears its connection's userStop and close on the main queue, while it exists.
template <class Session>
void follow(const std::shared_ptr<Session>& session) {
  // From here on record() also sends each message over the connection.
  session->following = true;
  // The session owns the connection and the connection holds this callback, so a strong pointer
  // would keep both alive for good.
  session->conn->setOnControl([weak = std::weak_ptr<Session>(session)](const model::Control& message) {
    if (!std::holds_alternative<model::control::UserStop>(message)) return;
    base::Queue::main().async([weak] {
      if (auto s = weak.lock()) s->peerStops();
    });
  });
  // The error is dropped: the end carries no text, whatever closed the connection.
  session->conn->setOnClose([weak = std::weak_ptr<Session>(session)](const std::optional<base::Error>&) {
    base::Queue::main().async([weak] {
      if (auto s = weak.lock()) s->end();
    });
  });
}

}  // namespace

void SimSession::reportEnd(const std::function<void(std::optional<std::string>)>& onEnded,
                           std::optional<std::string> reason) {
  if (endReported_) return;
  // Set before the callback runs, so an end reported from inside it is ignored. The end counts as
  // reported even when no callback is set.
  endReported_ = true;
  // After a stop the close that follows reports nothing more than the end itself.
  if (stopped) reason = std::nullopt;
  // Calls a copy, because the owner may clear or replace its callbacks while this one runs.
  if (auto fn = onEnded) fn(reason);
}

void SimSendingSession::start(const model::AppSettings&) {
  started = true;
  // The end arrives before start() returns, so the owner must have set its callback by then.
  if (failAtStart) end(failAtStart);
}

void SimSendingSession::stop() {
  // Set before the close, so that an end caused by closing already finds it and loses its text.
  // Unless the session follows its connection, stop() brings no end by itself; the test calls
  // end().
  stopped = true;
  conn->close();
}

void SimSendingSession::stats(std::optional<double> fps, std::optional<double> latencyMs) {
  if (auto fn = onStats_) fn(fps, latencyMs);
}

void SimSendingSession::levels(float brightness, float volume) {
  if (auto fn = onRemoteLevels_) fn(brightness, volume);
}

void SimSendingSession::controlMode(bool forwarding) {
  if (auto fn = onRemoteControlMode_) fn(forwarding);
}

void SimDisplayingSession::setForwarding(bool on, bool notifyPeer) {
  // peerForwarding() comes through here too, so its calls are recorded with notifyPeer false.
  forwardingCalls.emplace_back(on, notifyPeer);
  if (auto fn = onForwardingChanged_) fn(on);
}

void SimDisplayingSession::config(int width, int height) {
  if (auto fn = onConfig_) fn(width, height);
}

void SimDisplayingSession::statsTick(double fps) {
  if (auto fn = onStats_) fn(fps);
}

app::SessionFactory SimSessionFactory::factory() {
  app::SessionFactory f;
  // Captures this factory, which must therefore outlive the functions it hands out.
  f.source = [this](std::shared_ptr<link::PeerLink> conn, const model::DeviceInfo& peer) {
    auto s = std::make_shared<SimSendingSession>(std::move(conn), peer, linkFor(peer.id));
    if (auto it = failAtStart.find(peer.id); it != failAtStart.end()) {
      s->failAtStart = it->second;
      // Used up by one session: the next one with this peer starts normally.
      failAtStart.erase(it);
    }
    if (followConnections) follow(s);
    sources_.push_back(s);
    return std::shared_ptr<app::SendingSession>(s);
  };
  f.display = [this](std::shared_ptr<link::PeerLink> conn, const model::DeviceInfo& peer) {
    auto d = std::make_shared<SimDisplayingSession>(std::move(conn), peer, linkFor(peer.id));
    if (followConnections) follow(d);
    displays_.push_back(d);
    return std::shared_ptr<app::DisplayingSession>(d);
  };
  return f;
}

link::LinkInfo SimSessionFactory::linkFor(const std::string& peerID) const {
  if (auto it = links.find(peerID); it != links.end()) return it->second;
  link::LinkInfo info;
  info.kind = link::LinkKind::ethernet;
  info.interfaceName = "en0";
  return info;
}

std::shared_ptr<SimSendingSession> SimSessionFactory::source(const std::string& peerID) const {
  // Searches from the newest back and passes over expired entries, so an older session that is
  // still held is found once the newer one is gone.
  for (auto it = sources_.rbegin(); it != sources_.rend(); ++it) {
    auto s = it->lock();
    if (s && s->peer.id == peerID) return s;
  }
  return nullptr;
}

std::shared_ptr<SimDisplayingSession> SimSessionFactory::display(const std::string& peerID) const {
  for (auto it = displays_.rbegin(); it != displays_.rend(); ++it) {
    auto d = it->lock();
    if (d && d->peer.id == peerID) return d;
  }
  return nullptr;
}

int SimSessionFactory::alive() const {
  // Expired entries stay in the lists: with three made and one released this gives 2, while made()
  // still gives 3.
  int n = 0;
  for (const auto& s : sources_) n += s.expired() ? 0 : 1;
  for (const auto& d : displays_) n += d.expired() ? 0 : 1;
  return n;
}

int SimSessionFactory::holdingCallbacks() const {
  int n = 0;
  for (const auto& w : sources_) {
    // A session counts once, however many callbacks it holds.
    if (auto s = w.lock()) n += s->holdsCallbacks() ? 1 : 0;
  }
  for (const auto& w : displays_) {
    if (auto d = w.lock()) n += d->holdsCallbacks() ? 1 : 0;
  }
  return n;
}

}  // namespace orv::test
