#pragma once
// Makes this computer visible to the others on the local network and keeps the list of
// those it sees. It advertises the DNS-SD service "_orvelnet._tcp" with a TXT record that
// describes this computer, accepts TCP connections on the advertised port, browses for
// the same type, and turns every change of the browse results into a fresh, sorted list
// of DiscoveredPeer. The static connect() dials a chosen peer over its best interface
// (DiscoveryConnect.cpp).
//
// Lifecycle: idle after create(); start() advertises, listens and browses for the rest
// of the run. The listener and the browser each start again 2 s after a failure, any
// number of times; a listener that cannot be created stays absent (the computer can
// still dial out).
//
// Threads: everything runs on the queue "orvelline.discovery" (or the one handed in);
// onPeers and onIncoming are called there. start() and updateTXT() may be called from any
// thread. Handlers hold the object weakly: once it has gone, nothing more happens.
//
// Every line goes to the system log only, never to the program's log file.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Queue.h"
#include "link/DiscoveredPeer.h"
#include "link/PeerConnection.h"
#include "link/TcpSocket.h"
#include "link/TxtRecord.h"
#include "model/DeviceInfo.h"
#include "platform/DnsSd.h"
#include "platform/NetworkInterfaces.h"
#include "platform/SystemLog.h"

namespace orv::base {
class SerialQueue;
}

namespace orv::link {

class Trust;

class Discovery : public std::enable_shared_from_this<Discovery> {
 public:
  static constexpr const char* kServiceType = "_orvelnet._tcp";
  static constexpr double kRestartDelay = 2.0;  // seconds after a listener or browser failure

  struct Options {
    // Each empty one is taken from platform::facilities().
    std::shared_ptr<platform::DnsSd> dnsSd;
    std::shared_ptr<platform::NetworkInterfaces> interfaces;
    std::shared_ptr<platform::SystemLog> systemLog;
    // nullptr: the discovery's own serial queue "orvelline.discovery". Must outlive it.
    base::Queue* queue = nullptr;
  };

  static std::shared_ptr<Discovery> create();
  static std::shared_ptr<Discovery> create(Options options);
  ~Discovery();

  // Called once. Advertises `me.name` with `txt`, listens, and browses; `me.id` is the id
  // whose results are left out of the list.
  void start(const model::DeviceInfo& me, const TxtDictionary& txt);
  // Advertises `name` with `txt` from now on, if a listener exists; else nothing.
  void updateTXT(const std::string& name, const TxtDictionary& txt);

  // Each accepted connection, not yet used.
  std::function<void(TcpSocket)> onIncoming;
  // The whole sorted peer list after every change of the browse results, also when empty.
  std::function<void(const std::vector<DiscoveredPeer>&)> onPeers;

  // Dials `peer`: one attempt at a time, first every endpoint over its preferred wired
  // interface, then every endpoint over any interface, 3 s per attempt and 6 s for the
  // last; within an attempt every address of its endpoint, IPv4 before IPv6. The completion runs exactly
  // once: with the first connection whose handshake has finished (not yet authorized; its onClose still holds
  // the dialler's handler, which does nothing any more, until the caller sets its own), or with no connection
  // and the last error seen (perhaps none). It runs at once on the caller's thread for a peer without
  // endpoints, else on the queue of the connection whose handler decided. Any thread.
  using ConnectCompletion =
      std::function<void(std::shared_ptr<PeerConnection> connection, std::optional<base::Error> error)>;
  struct DialOptions {
    Trust* trust = nullptr;                          // nullptr: Trust::shared()
    std::shared_ptr<platform::SystemLog> systemLog;  // empty: platform::facilities()
    // Where the attempts' time-outs and their connections' timers count; nullptr: each
    // attempt's connection queue.
    base::Queue* timers = nullptr;
  };
  static void connect(const DiscoveredPeer& peer, ConnectCompletion completion);
  static void connect(const DiscoveredPeer& peer, ConnectCompletion completion, DialOptions options);

  // The TXT record's wire form: entries in key order, each cut to 255 bytes.
  static base::Bytes txtData(const TxtDictionary& txt) { return encodeTxt(txt); }

  // For tests: the listening port, 0 while there is no listener. On the queue.
  std::uint16_t listenerPort() const;

 private:
  explicit Discovery(Options options);

  struct Listener;
  struct Handoff;
  void startListener();
  void listenerFailed(std::uint64_t generation);
  void acceptNext(std::uint64_t generation);
  void startBrowser();
  void browserState(platform::DnsSdState state, const std::string& detail);
  void handle(const std::vector<platform::DnsSdResult>& results);
  void log(const std::string& line) const;

  Options options_;
  std::unique_ptr<base::SerialQueue> ownQueue_;
  base::Queue& queue_;
  // How an accept on an I/O thread reaches the queue; cut when the discovery goes, so that a
  // late accept never touches a queue its owner has already destroyed.
  std::shared_ptr<Handoff> handoff_;

  // Touched on the queue only.
  std::string myID_;
  std::string name_;  // what the listener advertises (also after a restart)
  TxtDictionary txt_;
  std::unique_ptr<Listener> listener_;
  std::uint64_t listenerGeneration_ = 0;
  base::Timer listenerRestart_;
  std::unique_ptr<platform::DnsSdBrowse> browser_;
  base::Timer browserRestart_;
};

}  // namespace orv::link
