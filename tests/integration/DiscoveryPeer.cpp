// One discovery peer for the namespace test (discovery_netns.sh): advertises with the
// given install id through the machine's Avahi daemon and prints every peer list it gets,
// one line per peer. With --busy-when-seen it advertises busy=1 once it has seen
// another peer. With --reject it answers every hello with a refusal of that text (the
// connection probe's test reads it).
//
//   orv_discovery_peer --id ID --name NAME [--seconds S] [--busy-when-seen] [--reject TEXT]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "link/Discovery.h"
#include "link/LinkKind.h"
#include "link/Trust.h"
#include "platform/Facilities.h"
#include "platform/linux/AvahiDnsSd.h"
#include "platform/linux/SysfsNetworkInterfaces.h"
#include "platform/linux/Syslog.h"
#include "platform/sim/SimFacilities.h"
#include "services/Log.h"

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
  std::string dir;
  double seconds = 20;
  bool busyWhenSeen = false;
  bool dial = false;
  std::optional<std::string> reject;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--id" && hasValue) {
      id = argv[++i];
    } else if (arg == "--name" && hasValue) {
      name = argv[++i];
    } else if (arg == "--seconds" && hasValue) {
      seconds = std::stod(argv[++i]);
    } else if (arg == "--dir" && hasValue) {
      dir = argv[++i];
    } else if (arg == "--busy-when-seen") {
      busyWhenSeen = true;
    } else if (arg == "--dial") {
      dial = true;
    } else if (arg == "--reject" && hasValue) {
      reject = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s --id ID --name NAME --dir DIR [--seconds S] [--busy-when-seen] [--dial] "
                   "[--reject TEXT]\n",
                   argv[0]);
      return 2;
    }
  }
  if (id.empty() || name.empty() || dir.empty()) {
    std::fprintf(stderr, "--id, --name and --dir are required\n");
    return 2;
  }
  services::Log::setFile(std::filesystem::path(dir) / "Orvelline.log");
  link::Trust trust(std::filesystem::path(dir) / "trust");

  // The real backends of what discovery uses, the sim ones for the rest (no display or
  // sound server to probe inside the test's namespaces).
  auto set = platform::makeSimFacilities();
  set.dnsSd = std::make_shared<platform::linux_::AvahiDnsSd>();
  set.networkInterfaces = std::make_shared<platform::linux_::SysfsNetworkInterfaces>();
  set.systemLog = std::make_shared<platform::linux_::Syslog>();
  platform::installFacilities(std::move(set));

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
  bool busy = false;     // on the discovery queue only
  bool dialled = false;  // likewise
  std::mutex connectionsMutex;
  std::vector<std::shared_ptr<link::PeerConnection>> connections;  // kept for the run
  auto keep = [&](std::shared_ptr<link::PeerConnection> pc) {
    std::lock_guard lock(connectionsMutex);
    connections.push_back(std::move(pc));
  };
  discovery->onPeers = [&, d](const std::vector<link::DiscoveredPeer>& peers) {
    std::printf("peers %zu\n", peers.size());
    for (const auto& p : peers) {
      std::printf("peer id=%s name=%s sec=%d busy=%d disp=%d endpoints=%zu interfaces=%s link=%s\n",
                  p.id.c_str(), p.name.c_str(), p.encrypted ? 1 : 0, p.busy ? 1 : 0,
                  p.displayAvailable ? 1 : 0, p.endpoints.size(), interfaceNames(p).c_str(),
                  std::string(p.bestLink().rawValue()).c_str());
    }
    std::fflush(stdout);
    if (busyWhenSeen && !busy && !peers.empty()) {
      busy = true;
      txt["busy"] = "1";
      d->updateTXT(name, txt);
    }
    if (dial && !dialled && !peers.empty()) {
      dialled = true;
      link::Discovery::DialOptions options;
      options.trust = &trust;
      std::string to = peers[0].id;
      link::Discovery::connect(
          peers[0],
          [&, to](std::shared_ptr<link::PeerConnection> pc, std::optional<base::Error> error) {
            if (pc) {
              std::printf("dialled id=%s link=%s\n", to.c_str(),
                          std::string(pc->linkInfo().kind.rawValue()).c_str());
              keep(std::move(pc));
            } else {
              std::printf("dial failed id=%s: %s\n", to.c_str(), error ? error->text.c_str() : "nil");
            }
            std::fflush(stdout);
          },
          options);
    }
  };
  discovery->onIncoming = [&](link::TcpSocket socket) {
    link::PeerConnection::Options options;
    options.label = "in";
    options.trust = &trust;
    auto pc = link::PeerConnection::create(std::move(socket), std::move(options));
    pc->onReady = [] {
      std::printf("accepted handshake\n");
      std::fflush(stdout);
    };
    if (reject) {
      std::weak_ptr<link::PeerConnection> weak = pc;
      pc->onControl = [weak, text = *reject](const model::Control& message) {
        auto self = weak.lock();
        const auto* hello = std::get_if<model::control::Hello>(&message);
        if (!self || hello == nullptr) return;
        std::printf("hello id=%s known=%d\n", hello->info.id.c_str(), hello->known ? 1 : 0);
        std::fflush(stdout);
        self->send(model::control::Reject{text});
      };
    }
    pc->start();
    keep(std::move(pc));
  };

  model::DeviceInfo me;
  me.id = id;
  me.name = name;
  discovery->start(me, txt);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  // Exits without tearing down: the connections' handlers may still run.
  std::fflush(stdout);
  std::_Exit(0);
}
