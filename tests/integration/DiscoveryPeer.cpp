// One discovery peer for the namespace test (discovery_netns.sh): advertises with the
// given install id on the machine's real DNS-SD service and prints every peer list it
// gets, one line per peer. With --busy-when-seen it advertises busy=1 once it has seen
// another peer.
//
//   orv_discovery_peer --id ID --name NAME [--seconds S] [--busy-when-seen]

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "link/Discovery.h"
#include "link/LinkKind.h"
#include "platform/Environment.h"
#include "platform/Facilities.h"

using namespace orv;

namespace {

std::string interfaceNames(const link::DiscoveredPeer& peer) {
  std::string names;
  for (const auto& i : peer.interfaces) names += (names.empty() ? "" : ",") + i.name;
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  std::string id;
  std::string name;
  double seconds = 20;
  bool busyWhenSeen = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--id" && hasValue) {
      id = argv[++i];
    } else if (arg == "--name" && hasValue) {
      name = argv[++i];
    } else if (arg == "--seconds" && hasValue) {
      seconds = std::stod(argv[++i]);
    } else if (arg == "--busy-when-seen") {
      busyWhenSeen = true;
    } else {
      std::fprintf(stderr, "usage: %s --id ID --name NAME [--seconds S] [--busy-when-seen]\n", argv[0]);
      return 2;
    }
  }
  if (id.empty() || name.empty()) {
    std::fprintf(stderr, "--id and --name are required\n");
    return 2;
  }

  platform::installFacilities(platform::makeFacilities(platform::Environment::fromProcess()));
  for (const auto& line : platform::facilities().choices) std::fprintf(stderr, "%s\n", line.c_str());

  link::TxtDictionary txt{{"id", id},
                          {"name", name},
                          {"model", "TestPeer1,1"},
                          {"mname", "Testrechner"},
                          {"pw", "1920"},
                          {"ph", "1080"},
                          {"disp", "1"},
                          {"src", "1"},
                          {"busy", "0"},
                          {"sb", "0"},
                          {"v", ORV_APP_VERSION},
                          {"sec", "2"}};
  auto discovery = link::Discovery::create();
  link::Discovery* d = discovery.get();
  bool busy = false;  // on the discovery queue only
  discovery->onPeers = [&, d](const std::vector<link::DiscoveredPeer>& peers) {
    std::printf("peers %zu\n", peers.size());
    for (const auto& p : peers) {
      std::printf("peer id=%s name=%s sec=%d busy=%d disp=%d endpoints=%zu interfaces=%s link=%s\n",
                  p.id.c_str(), p.name.c_str(), p.encrypted ? 1 : 0, p.busy ? 1 : 0,
                  p.displayAvailable ? 1 : 0, p.endpoints.size(), interfaceNames(p).c_str(),
                  std::string(link::rawValue(p.bestLink())).c_str());
    }
    std::fflush(stdout);
    if (busyWhenSeen && !busy && !peers.empty()) {
      busy = true;
      txt["busy"] = "1";
      d->updateTXT(name, txt);
    }
  };
  discovery->onIncoming = [](asio::ip::tcp::socket socket) {
    std::error_code ec;
    std::printf("incoming from %s\n", socket.remote_endpoint(ec).address().to_string().c_str());
    std::fflush(stdout);
  };

  model::DeviceInfo me;
  me.id = id;
  me.name = name;
  discovery->start(me, txt);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return 0;
}
