#pragma once
// What the main window's views are computed from: plain copies of the application state,
// the settings and the updater at one moment. The adapters (ui/qt) fill them from the live
// objects at every change; the view functions (MainWindowContent.h, NearbyContent.h) turn
// them into what each view shows. Nothing here holds a reference to a live object, so a
// test builds any situation by hand.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/LinkKind.h"
#include "model/DeviceKind.h"
#include "model/SettingsTypes.h"

namespace orv::ui {

// One nearby computer as its card shows it. Its texts came from the network and were
// cleaned with the device card's rules when discovery read them.
struct PeerData {
  std::string id;
  std::string name;
  std::string modelName;  // may be empty: the card then shows the kind's title
  model::DeviceKind kind = model::DeviceKind::other;
  std::int64_t panelWidth = 0;  // native pixels; 0 when unknown
  std::int64_t panelHeight = 0;
  bool displayAvailable = false;  // takes this computer's screen
  bool remoteStart = false;       // lets other computers show its screen
  bool busy = false;
  bool sending = false;
  bool encrypted = true;
  std::string version;  // as advertised; empty when unknown
  link::LinkKind bestLink = link::LinkKind::other;

  bool canReceive() const { return displayAvailable && !busy && !sending; }
  bool operator==(const PeerData&) const = default;
};

enum class SessionRole {
  source,   // this computer sends its screen to the peer
  display,  // this computer shows the peer's screen
};

// One running session, as far as the main window looks at it.
struct SessionData {
  std::string id;  // the peer's id
  SessionRole role = SessionRole::source;
  std::string peerName;
  std::string peerShortType;  // the title of the peer's kind ("iMac"), shown as it stands
  bool audio = false;         // carries this computer's sound
  bool forwarding = true;     // the displaying computer's keyboard and mouse go to the sender
  // What the session panel shows besides.
  std::string peerModelName{};  // shown as it stands
  model::DeviceKind peerKind = model::DeviceKind::other;
  link::LinkKind linkKind = link::LinkKind::other;
  std::optional<std::string> linkSpeed{};  // "1 Gbit/s"; nothing when unknown
  std::string localAddress{};              // empty when unknown
  std::string remoteAddress{};
  int width = 0;  // the stream's size in pixels; 0 before it is configured
  int height = 0;
  double fps = 0;
  double latencyMs = 0;  // sending side only
  float remoteBrightness = 0.5F;
  float remoteVolume = 0.5F;
  bool operator==(const SessionData&) const = default;
};

// Whether the two permissions are there, and what they rest on.
struct PermissionsData {
  bool screenRecording = true;
  bool accessibility = true;
  // The window system that grants both to every program ("X11"); empty when the system
  // grants them one by one.
  std::string grantedBy;
  // Why neither can be had on this session ("no DISPLAY"); empty when they can.
  std::string missing;
  bool operator==(const PermissionsData&) const = default;
};

// The settings the main window shows or binds.
struct SettingsData {
  bool visibleAsDisplay = true;
  model::AudioRoute audioRoute = model::AudioRoute::remote;
  bool autoReconnect = true;
  std::string lastPeerName;
  model::Arrangement arrangement = model::Arrangement::mirror;
  bool operator==(const SettingsData&) const = default;
};

// This computer, as its badge and the peer cards need it.
struct MeData {
  std::string name;
  std::string modelName;
  std::int64_t panelWidth = 0;
  model::DeviceKind kind = model::DeviceKind::other;
  bool operator==(const MeData&) const = default;
};

struct WindowData {
  std::vector<PeerData> peers;        // as discovery reports them, in its order
  std::vector<SessionData> sessions;  // in start order
  std::optional<std::string> connectingPeerID;
  std::optional<std::string> message;  // already translated
  std::optional<std::string> availableVersion;
  bool canAddDisplay = true;  // the application state's own answers
  bool canShowHere = true;
  SettingsData settings;
  MeData me;
  PermissionsData permissions;

  // The first displaying session, if any.
  const SessionData* displaySession() const;
  // The sending sessions in start order.
  std::vector<const SessionData*> sourceSessions() const;
  bool isConnected(const std::string& peerID) const;
  bool operator==(const WindowData&) const = default;
};

}  // namespace orv::ui
