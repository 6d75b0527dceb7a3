#pragma once
// What the application state needs of discovery: advertising this computer with its TXT
// record, the list of nearby computers, the connections others open, and dialling one.
// onNetwork() is link::Discovery on the local network; the tests give a fake.
//
// Threads: start(), updateTXT() and connect() may be called from any thread. The two
// callbacks and the dial completion run on a queue of the discovery (not the main queue);
// the application state re-posts them to the main queue.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "link/DiscoveredPeer.h"
#include "link/Discovery.h"
#include "link/PeerLink.h"
#include "link/TxtRecord.h"
#include "model/DeviceInfo.h"

namespace orv::app {

class PeerDiscovery {
 public:
  virtual ~PeerDiscovery() = default;

  // Set before start(). The whole sorted list after every change.
  virtual void setOnPeers(std::function<void(const std::vector<link::DiscoveredPeer>& peers)> fn) = 0;
  // Each connection another computer opened, not yet started (the responder's side).
  virtual void setOnIncoming(std::function<void(std::shared_ptr<link::PeerLink> conn)> fn) = 0;

  // Once: advertises `me.name` with `txt`, listens and browses.
  virtual void start(const model::DeviceInfo& me, const link::TxtDictionary& txt) = 0;
  // Advertises `name` with `txt` from now on.
  virtual void updateTXT(const std::string& name, const link::TxtDictionary& txt) = 0;

  // Dials `peer`; the completion runs once, with a connection whose handshake finished, or
  // with none and the last error seen (perhaps none).
  using DialCompletion =
      std::function<void(std::shared_ptr<link::PeerLink> conn, std::optional<base::Error> error)>;
  virtual void connect(const link::DiscoveredPeer& peer, DialCompletion completion) = 0;

  // link::Discovery with the installed facilities, idle until start().
  static std::shared_ptr<PeerDiscovery> onNetwork();
  // The same with the facilities given (each empty one installed) and a trust store of its
  // own for the connections it makes and accepts (nullptr: Trust::shared()), for a test
  // that runs several computers in one process.
  struct NetworkOptions {
    link::Discovery::Options discovery;
    link::Trust* trust = nullptr;
  };
  static std::shared_ptr<PeerDiscovery> onNetwork(NetworkOptions options);
};

}  // namespace orv::app
