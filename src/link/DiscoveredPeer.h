#pragma once
// A computer that advertises the service, as the browse results show it. Its text came
// from the network and has been cleaned with the device-card rules.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/LinkKind.h"
#include "model/DeviceKind.h"
#include "platform/DnsSd.h"
#include "platform/NetworkInterfaces.h"

namespace orv::link {

struct DiscoveredPeer {
  std::string id;               // its install id (TXT "id")
  std::string name;             // TXT "name", else the service's instance name
  std::string model;            // TXT "model"
  std::string modelName;        // TXT "mname"
  std::int64_t panelWidth = 0;  // TXT "pw", "ph": native panel pixels, 0 when unknown
  std::int64_t panelHeight = 0;
  bool displayAvailable = false;  // TXT "disp": offered as a display
  bool remoteStart = false;       // TXT "src": may be asked for its picture
  bool busy = false;              // TXT "busy": takes no new session now
  bool sending = false;           // TXT "sb": sends its screen to at least one computer
  std::string version;            // TXT "v"
  bool encrypted = true;          // TXT "sec" = "2"
  // One per browse result of this peer, in the order met.
  std::vector<platform::DnsSdEndpoint> endpoints;
  // The interfaces it was seen on, no two of the same name.
  std::vector<platform::NetworkInterface> interfaces;
  // The link shown for the fixed sample peers of the presentation mode; absent otherwise.
  std::optional<LinkKind> demoLink;

  model::DeviceKind kind() const { return model::deviceKind(model); }
  bool canReceive() const { return displayAvailable && !busy && !sending; }
  // demoLink, else the best kind among the interfaces: Thunderbolt, Ethernet, Wi-Fi, other.
  LinkKind bestLink() const;
  // The first Thunderbolt interface, else the first Ethernet one; never Wi-Fi or other.
  std::optional<platform::NetworkInterface> preferredInterface() const;

  // Compares what the peer list shows: id, name, the four state flags, encrypted, version
  // and the interface names in order (not the model, panel, endpoints or demoLink).
  bool operator==(const DiscoveredPeer& other) const;
};

}  // namespace orv::link
