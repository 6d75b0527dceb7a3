/*
 * Adapts the streaming sessions to the interfaces the application state works with.
 * programSessions() returns two makers; each first checks that the connection can carry media,
 * then creates a session and wraps it in an adapter that shares its ownership. Calls pass through
 * the adapter to the session, and the session's reports come back through the callbacks set on it.
 * Destroying an adapter takes those callbacks away but does not call stop(), so the owner has to
 * stop the session itself.
 */
#include "program/ProgramSessions.h"

#include <utility>

#include "link/MediaLink.h"
#include "services/Log.h"
#include "stream/receiver/DisplaySession.h"
#include "stream/receiver/qt/QtLocalInputMonitor.h"
#include "stream/receiver/qt/QtStreamWindow.h"
#include "stream/sender/SourceSession.h"

namespace orv::program {
namespace {

// The session is held by shared_ptr and may outlive this adapter if something else holds it too.
// That is why the destructor clears the callbacks: a late report would otherwise reach an owner
// that may be gone.
class Sending final : public app::SendingSession {
 public:
  explicit Sending(std::shared_ptr<stream::SourceSession> s) : s_(std::move(s)) {}
  ~Sending() override { dropCallbacks(); }

  bool isAudioSession() const override { return s_->isAudioSession; }
  void setIsAudioSession(bool carriesAudio) override { s_->isAudioSession = carriesAudio; }
  void setWirelessShare(int share) override { s_->wirelessShare = share; }
  void setOnStats(std::function<void(std::optional<double>, std::optional<double>)> fn) override {
    // An empty function has to be passed on as empty. Wrapped in the lambda below it would look
    // like a set callback, and the next report would throw std::bad_function_call.
    if (!fn) {
      s_->onStats = nullptr;
      return;
    }
    // The session reports plain doubles while the interface takes optionals, so the lambda
    // converts them: 60.0 and 8.5 arrive as two filled optionals. Through this path neither value
    // is ever missing.
    s_->onStats = [fn = std::move(fn)](double fps, double latencyMs) { fn(fps, latencyMs); };
  }
  void setOnRemoteLevels(std::function<void(float, float)> fn) override {
    s_->onRemoteLevels = std::move(fn);
  }
  void setOnRemoteControlMode(std::function<void(bool)> fn) override {
    s_->onRemoteControlMode = std::move(fn);
  }
  void setOnEnded(std::function<void(std::optional<std::string>)> fn) override {
    s_->onEnded = std::move(fn);
  }
  void start(const model::AppSettings& settings) override { s_->start(settings); }
  void stop() override { s_->stop(); }
  void send(const model::Control& message) override { s_->send(message); }
  void setAudioRoute(model::AudioRoute route) override { s_->setAudioRoute(route); }
  void localDisplaySleep(bool asleep) override { s_->localDisplaySleep(asleep); }
  link::LinkInfo link() const override { return s_->link(); }
  int streamWidth() const override { return s_->streamWidth(); }
  int streamHeight() const override { return s_->streamHeight(); }
  bool peerUserStopped() const override { return s_->peerUserStopped(); }

 private:
  // Has to name every callback that the setters above can fill; one added there must be cleared
  // here as well.
  void dropCallbacks() {
    s_->onStats = nullptr;
    s_->onRemoteLevels = nullptr;
    s_->onRemoteControlMode = nullptr;
    s_->onEnded = nullptr;
  }
  std::shared_ptr<stream::SourceSession> s_;
};

class Displaying final : public app::DisplayingSession {
 public:
  explicit Displaying(std::shared_ptr<stream::DisplaySession> d) : d_(std::move(d)) {}
  // Clears the same four callbacks that the setters below fill, for the same reason as in Sending.
  ~Displaying() override {
    d_->onEnded = nullptr;
    d_->onForwardingChanged = nullptr;
    d_->onStats = nullptr;
    d_->onConfig = nullptr;
  }

  void setOnEnded(std::function<void(std::optional<std::string>)> fn) override {
    d_->onEnded = std::move(fn);
  }
  void setOnForwardingChanged(std::function<void(bool)> fn) override {
    d_->onForwardingChanged = std::move(fn);
  }
  void setOnStats(std::function<void(double)> fn) override { d_->onStats = std::move(fn); }
  void setOnConfig(std::function<void(int, int)> fn) override { d_->onConfig = std::move(fn); }
  void start() override { d_->start(); }
  void stop() override { d_->stop(); }
  void send(const model::Control& message) override { d_->send(message); }
  void sendLevels() override { d_->sendLevels(); }
  void setForwarding(bool on, bool notifyPeer) override { d_->setForwarding(on, notifyPeer); }
  link::LinkInfo link() const override { return d_->link(); }
  bool peerUserStopped() const override { return d_->peerUserStopped(); }
  bool sleptBecauseOfPeer() const override { return d_->sleptBecauseOfPeer(); }
  void setSleptBecauseOfPeer(bool slept) override {
    // The session only ever sets it itself; the owner clears it.
    if (!slept) d_->clearSleptBecauseOfPeer();
  }

 private:
  std::shared_ptr<stream::DisplaySession> d_;
};

// The connections the application state hands over are the network's peer connections,
// which carry the media too; any other kind makes no session.
std::shared_ptr<link::MediaLink> mediaLink(const std::shared_ptr<link::PeerLink>& conn) {
  // The cast shares ownership with conn and gives null for a null conn as well, which then logs
  // the same line.
  auto media = std::dynamic_pointer_cast<link::MediaLink>(conn);
  if (!media) services::Log::info("Sitzung: die Verbindung trägt keine Bilder");
  return media;
}

}  // namespace

// Neither lambda captures anything, so the factory can be copied and kept for any length of time.
// Both return null when the connection carries no media, and the caller must check for that before
// using the session.
app::SessionFactory programSessions() {
  app::SessionFactory f;
  f.source = [](std::shared_ptr<link::PeerLink> conn,
                const model::DeviceInfo& peer) -> std::shared_ptr<app::SendingSession> {
    auto media = mediaLink(conn);
    if (!media) return nullptr;
    return std::make_shared<Sending>(stream::SourceSession::create(std::move(media), peer));
  };
  f.display = [](std::shared_ptr<link::PeerLink> conn,
                 const model::DeviceInfo& peer) -> std::shared_ptr<app::DisplayingSession> {
    auto media = mediaLink(conn);
    if (!media) return nullptr;
    stream::DisplaySession::Options o;
    o.windowFactory = stream::QtStreamWindow::factory();
    // Each displaying session gets an input monitor of its own, made only once the connection has
    // passed the check.
    o.inputMonitor = std::make_shared<stream::QtLocalInputMonitor>();
    return std::make_shared<Displaying>(stream::DisplaySession::create(std::move(media), peer, std::move(o)));
  };
  return f;
}

}  // namespace orv::program
