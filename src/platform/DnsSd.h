#pragma once
// DNS-SD (mDNS service discovery) on the local network: advertising a service with a TXT
// record and browsing for the services of one type. The Linux backend talks to the Avahi
// daemon; the sim backend is an in-process registry shared by the instances a test makes.
//
// Threads: every handler runs on the queue handed in with the request, never on the
// backend's own thread. Destroying a handle on that queue withdraws the advertisement or
// stops the browse, and no handler of it runs afterwards.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Bytes.h"
#include "base/Queue.h"

namespace orv::platform {

// The states an advertisement or a browse reports.
enum class DnsSdState {
  waiting,  // cannot run now (no responder); the backend keeps trying, detail says why
  ready,    // advertised under its final name, or browsing
  failed,   // stopped for good, detail says why: the owner makes a new one to go on
};

// "ready", "failed(Daemon connection failed)", ...
std::string describe(DnsSdState state, const std::string& detail);

using DnsSdStateHandler = std::function<void(DnsSdState state, const std::string& detail)>;

// One service instance as seen on one interface of this machine: where to reach it.
struct DnsSdEndpoint {
  std::string name;           // instance name, as the network sent it
  std::string type;           // "_orvelnet._tcp"
  std::string domain;         // "local"
  std::string interfaceName;  // the local interface it was seen on ("eth0")
  std::string host;           // the target host ("atelier.local")
  // Numeric addresses of the host on that interface, IPv4 before IPv6; IPv6 link-local
  // ones carry their zone ("fe80::1%eth0").
  std::vector<std::string> addresses;
  std::uint16_t port = 0;

  bool operator==(const DnsSdEndpoint&) const = default;
};

// One entry of a browse's result set: a service instance on one interface, its addresses
// of every protocol merged.
struct DnsSdResult {
  DnsSdEndpoint endpoint;
  // The TXT record in its wire form (length-prefixed strings), as received: not checked.
  // Absent when the service has no TXT record.
  std::optional<base::Bytes> txt;

  bool operator==(const DnsSdResult&) const = default;
};

// "Atelier._orvelnet._tcp.local (10.0.0.2:4000)", for log lines. The instance name is the
// network's text: clean it before the endpoint is described.
std::string describe(const DnsSdEndpoint& endpoint);

using DnsSdResultsHandler = std::function<void(const std::vector<DnsSdResult>& results)>;

struct DnsSdService {
  std::string name;  // instance name; the backend picks another one on a collision
  std::string type;  // "_orvelnet._tcp"
  std::uint16_t port = 0;
  base::Bytes txt;  // wire form; empty: an empty record
};

class DnsSdAdvertisement {
 public:
  virtual ~DnsSdAdvertisement() = default;  // withdraws the service
  // Advertises under `name` with `txt` from now on (same type and port). Any thread.
  virtual void update(const std::string& name, const base::Bytes& txt) = 0;
};

class DnsSdBrowse {
 public:
  virtual ~DnsSdBrowse() = default;  // stops browsing
};

class DnsSd {
 public:
  virtual ~DnsSd() = default;

  // Advertises `service` in the default domain on every interface. onState reports the
  // states on `queue`, which must outlive the handle.
  virtual std::unique_ptr<DnsSdAdvertisement> advertise(const DnsSdService& service, base::Queue& queue,
                                                        DnsSdStateHandler onState) = 0;
  // Browses the default domain for `type`. onResults receives the whole current result set
  // (one entry per instance and interface, in the order first met) once the network has
  // first been asked, also when it is empty, and after every change; onState the states.
  // Both on `queue`, which must outlive the handle.
  virtual std::unique_ptr<DnsSdBrowse> browse(const std::string& type, base::Queue& queue,
                                              DnsSdResultsHandler onResults, DnsSdStateHandler onState) = 0;
};

}  // namespace orv::platform
