// One computer of the namespace test of the connection roads (roads_netns.sh): the
// application state with the machine's Avahi daemon and network interfaces, a trust store
// in --dir, settings in memory and simulated sessions over the real connections. The user
// confirms every pairing window as soon as its code shows. It prints what a user would see:
//
//   peer id=ID                       the other computer appeared
//   window incoming=0|1              a pairing window opened
//   session role=source|display id=ID trusted=N   a session began (N: paired computers)
//   sessions 0                       no session runs
//   message TEXT                     the text of the main window's banner
//
// With --send-to it sends its screen to that computer once it sees it, ends the session by
// hand a second later and sends again (no pairing now). With --drop-second its second
// displaying session loses its connection a second after it began (the network gone).
//
//   orv_roads_peer --id ID --name NAME --dir DIR [--seconds S] [--send-to ID]
//                  [--auto-reconnect] [--no-resume] [--drop-second]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/AppState.h"
#include "app/PeerDiscovery.h"
#include "base/SerialQueue.h"
#include "link/Pairing.h"
#include "link/PairingWindow.h"
#include "link/Trust.h"
#include "model/AppSettings.h"
#include "platform/Facilities.h"
#include "platform/linux/AvahiDnsSd.h"
#include "platform/linux/SysfsNetworkInterfaces.h"
#include "platform/linux/Syslog.h"
#include "platform/sim/MemoryDefaults.h"
#include "platform/sim/SimFacilities.h"
#include "services/Log.h"
#include "support/app/SimSessions.h"

using namespace orv;

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Shown and confirmed once the code is there; closing it does nothing more.
struct ConfirmingWindow final : link::PairingWindow {
  void close() override {}
};

}  // namespace

int main(int argc, char** argv) {
  std::string id;
  std::string name;
  std::string dir;
  std::string sendTo;
  double seconds = 30;
  bool autoReconnect = false;
  bool resume = true;
  bool dropSecond = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--id" && hasValue) {
      id = argv[++i];
    } else if (arg == "--name" && hasValue) {
      name = argv[++i];
    } else if (arg == "--dir" && hasValue) {
      dir = argv[++i];
    } else if (arg == "--seconds" && hasValue) {
      seconds = std::stod(argv[++i]);
    } else if (arg == "--send-to" && hasValue) {
      sendTo = argv[++i];
    } else if (arg == "--auto-reconnect") {
      autoReconnect = true;
    } else if (arg == "--no-resume") {
      resume = false;
    } else if (arg == "--drop-second") {
      dropSecond = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s --id ID --name NAME --dir DIR [--seconds S] [--send-to ID] [--auto-reconnect] "
                   "[--no-resume] [--drop-second]\n",
                   argv[0]);
      return 2;
    }
  }
  if (id.empty() || name.empty() || dir.empty()) {
    std::fprintf(stderr, "--id, --name and --dir are required\n");
    return 2;
  }
  services::Log::setFile(std::filesystem::path(dir) / "Orvelline.log");

  // The real backends of what discovery uses, the sim ones for the rest (no display or
  // sound server inside the test's namespaces).
  auto set = platform::makeSimFacilities();
  set.dnsSd = std::make_shared<platform::linux_::AvahiDnsSd>();
  set.networkInterfaces = std::make_shared<platform::linux_::SysfsNetworkInterfaces>();
  set.systemLog = std::make_shared<platform::linux_::Syslog>();
  platform::installFacilities(std::move(set));

  base::SerialQueue mainQueue("main");
  base::Queue::setMain(&mainQueue);
  model::AppSettings settings(std::make_shared<platform::sim::MemoryDefaults>());
  link::Trust trust(std::filesystem::path(dir) / "trust");
  test::SimSessionFactory sessions;
  sessions.followConnections = true;
  std::shared_ptr<app::AppState> state;
  std::vector<base::Subscription> watching;
  int sent = 0;       // connections made by hand
  int displays = 0;   // displaying sessions begun
  base::Timer later;  // the next step of --send-to or --drop-second
  bool seen = false;
  std::size_t before = 0;  // sessions in the last list

  mainQueue.sync([&] {
    settings.autoReconnect.set(autoReconnect);
    settings.resumeAfterSleep.set(resume);
    app::AppState::Options options;
    options.settings = &settings;
    options.discovery = app::PeerDiscovery::onNetwork({.discovery = {}, .trust = &trust});
    options.sessions = sessions.factory();
    options.trust = &trust;
    options.demo = false;
    model::DeviceInfo me;
    me.id = id;
    me.name = name;
    me.model = "TestPeer1,1";
    me.appVersion = ORV_APP_VERSION;
    options.me = me;
    options.makeWindow = [](const std::shared_ptr<link::Pairing>& pairing, bool incoming) {
      say("window incoming=" + std::to_string(incoming ? 1 : 0));
      pairing->onChange = [weak = std::weak_ptr<link::Pairing>(pairing)] {
        auto p = weak.lock();
        if (!p || !p->code() || p->confirmed() || p->finished()) return;
        base::Queue::main().async([weak] {
          if (auto q = weak.lock()) q->confirm();
        });
      };
      return std::make_shared<ConfirmingWindow>();
    };
    state = app::AppState::create(std::move(options));
    app::AppState* s = state.get();

    auto sendOnce = [&, s] {
      for (const auto& p : s->peers.get()) {
        if (p.id != sendTo) continue;
        ++sent;
        s->sendScreen(p);
        return;
      }
    };
    watching.push_back(s->peers.subscribe([&, s, sendOnce](const std::vector<link::DiscoveredPeer>& list) {
      for (const auto& p : list) {
        if (seen || p.id == id) continue;
        seen = true;
        say("peer id=" + p.id);
        if (!sendTo.empty() && p.id == sendTo) base::Queue::main().async(sendOnce);
      }
    }));
    watching.push_back(s->sessions.subscribe([&, s, sendOnce](const std::vector<app::SessionInfo>& list) {
      if (list.size() > before) {
        const auto& info = list.back();
        say(std::string("session role=") + (info.role == app::SessionRole::source ? "source" : "display") +
            " id=" + info.id() + " trusted=" + std::to_string(trust.peers().size()));
        if (info.role == app::SessionRole::display && ++displays == 2 && dropSecond) {
          later = base::Queue::main().after(1, [&sessions, peerID = info.id()] {
            if (auto d = sessions.display(peerID)) d->conn->cancel();
          });
        }
        if (info.role == app::SessionRole::source && sent == 1) {
          later = base::Queue::main().after(1, [s, sendOnce] {
            s->disconnect(std::nullopt);
            base::Queue::main().async(sendOnce);
          });
        }
      } else if (list.empty()) {
        say("sessions 0");
      }
      before = list.size();
    }));
    watching.push_back(s->message.subscribe([](const std::optional<std::string>& text) {
      if (text) say("message " + *text);
    }));
    state->start();
  });

  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  // Exits without tearing down: the connections' handlers may still run.
  std::fflush(stdout);
  std::_Exit(0);
}
