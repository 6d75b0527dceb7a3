#pragma once
// DNS-SD in one process: a registry stands for the local network, each SimDnsSd for one
// machine on it with its interfaces. A machine sees every service advertised on the
// registry (its own too, as an mDNS responder does) once per pair of its own interface
// and an interface of the advertising machine on the same network.
//
// Handlers are posted to the queue of their request, so a ManualQueue runs them when the
// test says so. Any thread may use the registry and the machines.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DnsSd.h"

namespace orv::platform::sim {

struct SimInterface {
  std::string name;                    // "eth0"
  std::string network;                 // interfaces with the same network see each other
  std::vector<std::string> addresses;  // this machine's addresses there
};

class DnsSdRegistry;

class SimDnsSd final : public DnsSd {
 public:
  // A machine with its own registry (nobody else on the network) and one interface "lo".
  SimDnsSd();
  // Machine `host` ("alpha": reached as "alpha.local") on `registry`.
  SimDnsSd(std::shared_ptr<DnsSdRegistry> registry, std::string host, std::vector<SimInterface> interfaces);
  ~SimDnsSd() override;

  std::unique_ptr<DnsSdAdvertisement> advertise(const DnsSdService& service, base::Queue& queue,
                                                DnsSdStateHandler onState) override;
  std::unique_ptr<DnsSdBrowse> browse(const std::string& type, base::Queue& queue,
                                      DnsSdResultsHandler onResults, DnsSdStateHandler onState) override;

  // Every advertisement and browse of this machine fails with `detail` (a responder that
  // went away): advertisements are withdrawn, browses get no more results.
  void failAll(const std::string& detail);

  const std::shared_ptr<DnsSdRegistry>& registry() const { return registry_; }
  const std::string& host() const { return host_; }

 private:
  std::shared_ptr<DnsSdRegistry> registry_;
  std::string host_;
  std::uint64_t machine_;
};

// The network of the machines made on it.
class DnsSdRegistry {
 public:
  static std::shared_ptr<DnsSdRegistry> create();

  // The instance names currently advertised for `type`, in advertising order.
  std::vector<std::string> advertisedNames(const std::string& type) const;

  struct State;  // defined in SimDnsSd.cpp

 private:
  friend class SimDnsSd;
  DnsSdRegistry();
  std::shared_ptr<State> state_;
};

}  // namespace orv::platform::sim
