#pragma once
// Sessions without streams, for the application state's tests: each records what its
// owner asked of it, and lets the test report as the real session would (the receiver's
// statistics, levels and forwarding; the peer's userStop; the end of the connection).
// Reports run synchronously, as a real session's do on the main queue.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Sessions.h"
#include "link/LinkInfo.h"
#include "link/PeerLink.h"
#include "model/Control.h"
#include "model/DeviceInfo.h"

namespace orv::test {

// What both kinds share: the connection and card, the messages sent, the peer's userStop
// and the end, reported once.
class SimSession {
 public:
  SimSession(std::shared_ptr<link::PeerLink> connection, model::DeviceInfo card, link::LinkInfo link)
      : conn(std::move(connection)), peer(std::move(card)), link_(std::move(link)) {}

  // The peer's user ended the session: its userStop arrived (the end follows).
  void peerStops() { peerUserStopped_ = true; }
  // The messages sent of one kind.
  template <class T>
  int sentCount() const {
    int n = 0;
    for (const auto& m : sent) n += std::holds_alternative<T>(m) ? 1 : 0;
    return n;
  }

  const std::shared_ptr<link::PeerLink> conn;
  const model::DeviceInfo peer;
  bool started = false;
  bool stopped = false;
  std::vector<model::Control> sent;
  // Sends what the owner sends over the connection too, and hears the peer's userStop
  // from it (the factory's followConnections).
  bool following = false;

 protected:
  void record(const model::Control& message) {
    sent.push_back(message);
    if (following) conn->send(message);
  }

  // The connection closed: the end goes to `onEnded` once; after a stop without a text.
  void reportEnd(const std::function<void(std::optional<std::string>)>& onEnded,
                 std::optional<std::string> reason);

  const link::LinkInfo link_;
  bool peerUserStopped_ = false;

 private:
  bool endReported_ = false;
};

class SimSendingSession final : public app::SendingSession, public SimSession {
 public:
  using SimSession::SimSession;

  bool isAudioSession() const override { return audio_; }
  void setIsAudioSession(bool carriesAudio) override { audio_ = carriesAudio; }
  void setWirelessShare(int share) override { wirelessShare = share; }
  void setOnStats(std::function<void(std::optional<double>, std::optional<double>)> fn) override {
    onStats_ = std::move(fn);
  }
  void setOnRemoteLevels(std::function<void(float, float)> fn) override { onRemoteLevels_ = std::move(fn); }
  void setOnRemoteControlMode(std::function<void(bool)> fn) override { onRemoteControlMode_ = std::move(fn); }
  void setOnEnded(std::function<void(std::optional<std::string>)> fn) override { onEnded_ = std::move(fn); }
  void start(const model::AppSettings& settings) override;
  void stop() override;
  void send(const model::Control& message) override { record(message); }
  void setAudioRoute(model::AudioRoute route) override { routes.push_back(route); }
  void localDisplaySleep(bool asleep) override { displaySleeps.push_back(asleep); }
  link::LinkInfo link() const override { return link_; }
  int streamWidth() const override { return started ? 1920 : 0; }
  int streamHeight() const override { return started ? 1080 : 0; }
  bool peerUserStopped() const override { return peerUserStopped_; }

  // The receiver's reports.
  void stats(std::optional<double> fps, std::optional<double> latencyMs);
  void levels(float brightness, float volume);
  void controlMode(bool forwarding);
  // The connection closed.
  void end(std::optional<std::string> reason = std::nullopt) { reportEnd(onEnded_, std::move(reason)); }

  // Whether any callback of the owner is still held.
  bool holdsCallbacks() const { return onStats_ || onRemoteLevels_ || onRemoteControlMode_ || onEnded_; }

  // What start() does: fail with this text (reported through onEnded, as start failures are).
  std::optional<std::string> failAtStart;
  int wirelessShare = 0;
  std::vector<model::AudioRoute> routes;
  std::vector<bool> displaySleeps;

 private:
  bool audio_ = true;
  std::function<void(std::optional<double>, std::optional<double>)> onStats_;
  std::function<void(float, float)> onRemoteLevels_;
  std::function<void(bool)> onRemoteControlMode_;
  std::function<void(std::optional<std::string>)> onEnded_;
};

class SimDisplayingSession final : public app::DisplayingSession, public SimSession {
 public:
  using SimSession::SimSession;

  void setOnEnded(std::function<void(std::optional<std::string>)> fn) override { onEnded_ = std::move(fn); }
  void setOnForwardingChanged(std::function<void(bool)> fn) override { onForwardingChanged_ = std::move(fn); }
  void setOnStats(std::function<void(double)> fn) override { onStats_ = std::move(fn); }
  void setOnConfig(std::function<void(int, int)> fn) override { onConfig_ = std::move(fn); }
  void start() override { started = true; }
  void stop() override {
    stopped = true;
    conn->close();
  }
  void send(const model::Control& message) override { record(message); }
  void sendLevels() override { ++levelsSent; }
  // As the real session: shows or hides, and reports the new state at the end.
  void setForwarding(bool on, bool notifyPeer) override;
  link::LinkInfo link() const override { return link_; }
  bool peerUserStopped() const override { return peerUserStopped_; }
  bool sleptBecauseOfPeer() const override { return sleptBecauseOfPeer_; }
  void setSleptBecauseOfPeer(bool slept) override { sleptBecauseOfPeer_ = slept; }

  // The sender's messages and the session's own reports.
  void peerSleepsDisplay() { sleptBecauseOfPeer_ = true; }
  void config(int width, int height);
  void statsTick(double fps);
  void peerForwarding(bool on) { setForwarding(on, false); }  // a controlMode from the sender
  void end(std::optional<std::string> reason = std::nullopt) { reportEnd(onEnded_, std::move(reason)); }

  bool holdsCallbacks() const { return onEnded_ || onForwardingChanged_ || onStats_ || onConfig_; }

  int levelsSent = 0;
  std::vector<std::pair<bool, bool>> forwardingCalls;  // (on, notifyPeer)

 private:
  bool sleptBecauseOfPeer_ = false;
  std::function<void(std::optional<std::string>)> onEnded_;
  std::function<void(bool)> onForwardingChanged_;
  std::function<void(double)> onStats_;
  std::function<void(int, int)> onConfig_;
};

// Makes the sim sessions and keeps track of them, without keeping them alive.
class SimSessionFactory {
 public:
  // The factory to hand to the application state.
  app::SessionFactory factory();

  // The link a session with this peer reports; Ethernet "en0" when not given.
  std::map<std::string, link::LinkInfo> links;
  // The next sending session with this peer fails its start with the text.
  std::map<std::string, std::string> failAtStart;
  // The sessions take over their connection, as the real ones do: they send over it, a
  // userStop from the peer is heard, and its close is reported as the end (on the main
  // queue, without a text). For tests over real connections.
  bool followConnections = false;

  // The newest session made for the peer, if it still exists.
  std::shared_ptr<SimSendingSession> source(const std::string& peerID) const;
  std::shared_ptr<SimDisplayingSession> display(const std::string& peerID) const;
  // Sessions made so far that still exist, and those among them that still hold a
  // callback of their owner.
  int alive() const;
  int holdingCallbacks() const;
  int made() const { return static_cast<int>(sources_.size() + displays_.size()); }

 private:
  link::LinkInfo linkFor(const std::string& peerID) const;

  std::vector<std::weak_ptr<SimSendingSession>> sources_;
  std::vector<std::weak_ptr<SimDisplayingSession>> displays_;
};

}  // namespace orv::test
