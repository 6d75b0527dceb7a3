#pragma once
// What the application state needs of the two kinds of streaming session, and the factory
// it makes them with. The program's factory wraps the real sessions (stream/sender's
// SourceSession, stream/receiver's DisplaySession) in thin adapters; the tests give
// simulated ones.
//
// Contract of both kinds, as the real sessions keep it:
// - Created on a connection whose greeting succeeded; nothing runs and nothing is sent
//   until start().
// - Every member is called on the main queue, and every callback is called there.
// - stop() ends the session at the owner's request (a bye goes out) and never calls
//   onEnded itself; the connection's close may still report the end afterwards, without a
//   text, which the owner ignores because it dropped the session by then.
// - A session reports its end by itself (the peer closed, the network failed, the session
//   failed) at most once, with a text for the user or none for a normal close.
// - A callback set to nullptr is dropped; the owner drops all of them when it lets a
//   session go, so that nothing the session holds refers back to the owner.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/LinkInfo.h"
#include "link/PeerLink.h"
#include "model/AppSettings.h"
#include "model/Control.h"
#include "model/DeviceInfo.h"
#include "model/SettingsTypes.h"

namespace orv::app {

// This computer sends its screen to one receiver.
class SendingSession {
 public:
  virtual ~SendingSession() = default;

  // Set by the owner before start(); the audio flag changes again when the owner moves
  // the sound to another receiver.
  virtual bool isAudioSession() const = 0;
  virtual void setIsAudioSession(bool carriesAudio) = 0;
  // 1 + the number of other sending sessions on links that are not wired.
  virtual void setWirelessShare(int share) = 0;

  // Each receiver report: frames per second shown there, and the display latency; a value
  // that is absent leaves the shown one as it is.
  virtual void setOnStats(
      std::function<void(std::optional<double> fps, std::optional<double> latencyMs)> fn) = 0;
  // The receiver's brightness and volume, 0 to 1.
  virtual void setOnRemoteLevels(std::function<void(float brightness, float volume)> fn) = 0;
  // The receiver switched its keyboard and mouse forwarding.
  virtual void setOnRemoteControlMode(std::function<void(bool forwarding)> fn) = 0;
  // The session ended by itself; the text is shown to the user.
  virtual void setOnEnded(std::function<void(std::optional<std::string> reason)> fn) = 0;

  // Builds and starts the stream, once; a failure is reported through onEnded.
  virtual void start(const model::AppSettings& settings) = 0;
  virtual void stop() = 0;
  virtual void send(const model::Control& message) = 0;
  // Where the sound plays; `mac` sends none.
  virtual void setAudioRoute(model::AudioRoute route) = 0;
  // This computer's screens went to sleep (true) or woke (false).
  virtual void localDisplaySleep(bool asleep) = 0;

  virtual link::LinkInfo link() const = 0;
  // Known once start() returned.
  virtual int streamWidth() const = 0;
  virtual int streamHeight() const = 0;
  // The receiver's user ended the session (its userStop arrived before the end).
  virtual bool peerUserStopped() const = 0;
};

// This computer shows the screen of one sender.
class DisplayingSession {
 public:
  virtual ~DisplayingSession() = default;

  // The session ended by itself (the connection closed).
  virtual void setOnEnded(std::function<void(std::optional<std::string> reason)> fn) = 0;
  // At the end of every forwarding change, with the new state.
  virtual void setOnForwardingChanged(std::function<void(bool forwarding)> fn) = 0;
  // Every second, the frames shown during it.
  virtual void setOnStats(std::function<void(double fps)> fn) = 0;
  // Every stream configuration, with its size in pixels.
  virtual void setOnConfig(std::function<void(int width, int height)> fn) = 0;

  // Shows the stream window, starts sound and input, forwarding on; once.
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void send(const model::Control& message) = 0;
  // Sends this computer's brightness and volume to the sender.
  virtual void sendLevels() = 0;
  // Keyboard and mouse to the sender or not; tells the sender when notifyPeer is set.
  virtual void setForwarding(bool on, bool notifyPeer) = 0;

  virtual link::LinkInfo link() const = 0;
  // The sender's user ended the session (its userStop arrived before the end).
  virtual bool peerUserStopped() const = 0;
  // This computer's display sleeps because the sender asked for it; the owner clears it.
  virtual bool sleptBecauseOfPeer() const = 0;
  virtual void setSleptBecauseOfPeer(bool slept) = 0;
};

// Makes the sessions on a connection whose greeting succeeded, for the peer of that card.
// A factory without a maker, or a maker that answers nullptr, makes no session: the
// application state then closes the connection.
struct SessionFactory {
  std::function<std::shared_ptr<SendingSession>(std::shared_ptr<link::PeerLink> conn,
                                                const model::DeviceInfo& peer)>
      source;
  std::function<std::shared_ptr<DisplayingSession>(std::shared_ptr<link::PeerLink> conn,
                                                   const model::DeviceInfo& peer)>
      display;

  // What the state makes when its owner gives no factory: no sessions at all. The program's
  // entry gives the real ones (program/ProgramSessions.h), which need the stream window's Qt
  // side that this layer does not link.
  static SessionFactory real();
};

}  // namespace orv::app
