#pragma once
// The application state built from fakes, for its tests: sim facilities (power, screens,
// defaults, log), settings and a trust store of its own, a fake discovery and sim
// sessions, all on a fresh manual queue whose virtual clock is the state's clock. A test
// drives it as the world would: begins sessions as the connection roads do, delivers the
// sessions' reports and their ends, moves time, and fires the system's events.
//
//   AppHarness h;                        // built, not started
//   h.start();
//   auto s = h.beginSource("b", "Büro");
//   s->end("Netzwerk weg");              // the connection was lost
//   h.advance(3);
//
// Nothing of it outlives the harness: facilities and the main queue are put back.

#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "link/FakeLink.h"
#include "link/Trust.h"
#include "model/AppSettings.h"
#include "platform/Power.h"
#include "services/SimSet.h"
#include "support/TestSupport.h"
#include "support/app/FakeDiscovery.h"
#include "support/app/SimSessions.h"

namespace orv::test {

class AppHarness {
 public:
  // This computer's card in the tests: a laptop with a 3024 x 1964 panel.
  static model::DeviceInfo myCard();
  struct Config {
    bool demo = false;
    model::DeviceInfo me = myCard();
    // The pairing windows; none by default.
    link::PairingWindowFactory makeWindow = {};
  };

  AppHarness();
  explicit AppHarness(Config config);
  ~AppHarness();
  AppHarness(const AppHarness&) = delete;
  AppHarness& operator=(const AppHarness&) = delete;

  app::AppState& operator*() { return *app; }
  app::AppState* operator->() { return app.get(); }

  // start(), then whatever it posted.
  void start();
  // Runs what is due now; moves the virtual clock and runs what falls due.
  void run() { main->runPending(); }
  void advance(double seconds) { main->advance(seconds); }

  // A session begun as the connection roads begin one, on a fake connection; returns the
  // sim session made for it (nothing when none was made).
  std::shared_ptr<SimSendingSession> beginSource(const std::string& id, const std::string& name,
                                                 float brightness = 0.5F, float volume = 0.5F);
  std::shared_ptr<SimDisplayingSession> beginDisplay(const std::string& id, const std::string& name);
  // The sending session's receiver is on a link of this kind.
  void linkOf(const std::string& id, link::LinkKind kind);

  // The system's events, delivered as the platform delivers them (posted, then run).
  void screensSleep();
  void screensWake();
  void systemSleep();
  void systemWake();
  void powerSource(platform::PowerSourceType source);

  // What was logged, without the system log's prefix; clearLog() forgets it.
  std::vector<std::string> logged() const;
  void clearLog();
  // The newest TXT record discovery was given.
  link::TxtDictionary txt() const;

  // Lets the application state go (its sessions stay while the test holds them).
  void destroy();

  // Declared in the order they are needed; they go in reverse.
  SimSet sim;
  ScopedMainQueue main;
  TempDir dir;
  model::AppSettings settings;
  link::Trust trust;
  std::shared_ptr<FakeDiscovery> discovery = std::make_shared<FakeDiscovery>();
  SimSessionFactory sessions;
  std::shared_ptr<app::AppState> app;
};

}  // namespace orv::test
