/*
 * Builds the application state over fakes and turns a test's calls into the events it reacts to.
 * The constructor wires settings, trust store, discovery, session factory and manual queue into
 * the state's options. The system events and start() act first and then run the queue, so their
 * posted work is done on return; beginSource() and beginDisplay() leave the queue to the test.
 */
#include "support/app/AppHarness.h"

#include <gtest/gtest.h>

#include "services/Log.h"

namespace orv::test {
namespace {

constexpr const char* kLogPrefix = "Orvelline: ";

}  // namespace

model::DeviceInfo AppHarness::myCard() {
  model::DeviceInfo me = card("ME-0001", "Annas Mac");
  me.model = "MacBookPro18,3";
  me.modelName = "MacBook Pro (14-inch, 2021)";
  me.panelWidth = 3024;
  me.panelHeight = 1964;
  me.appVersion = "0.1.0 (7)";
  return me;
}

AppHarness::AppHarness() : AppHarness(Config{}) {}

// The options hold plain pointers to settings, trust and the queue, which is also the clock, so
// the state must go before these members do.
AppHarness::AppHarness(Config config) : settings(sim.defaults), trust(dir / "trust") {
  services::Log::setFile(dir / "Orvelline.log");
  app::AppState::Options options;
  options.settings = &settings;
  options.discovery = discovery;
  options.sessions = sessions.factory();
  options.trust = &trust;
  options.clock = &*main;
  options.demo = config.demo;
  options.me = config.me;
  options.makeWindow = std::move(config.makeWindow);
  app = app::AppState::create(std::move(options));
}

AppHarness::~AppHarness() {
  // Done here and not left to member destruction, so that work posted by the teardown still runs
  // and the timer count is taken without a state. After destroy() the reset does nothing.
  app.reset();
  main->runPending();  // the sessions let go on the next turn
  EXPECT_EQ(main->pendingTimers(), 0u) << "a timer outlived the application state";
}

void AppHarness::start() {
  app->start();
  main->runPending();
}

std::shared_ptr<SimSendingSession> AppHarness::beginSource(const std::string& id, const std::string& name,
                                                           float brightness, float volume) {
  auto conn = std::make_shared<FakeLink>(filledBinding(1), filledKey(2));
  app->beginSource(conn, card(id, name), brightness, volume);
  return sessions.source(id);
}

std::shared_ptr<SimDisplayingSession> AppHarness::beginDisplay(const std::string& id,
                                                               const std::string& name) {
  auto conn = std::make_shared<FakeLink>(filledBinding(1), filledKey(2));
  app->beginDisplay(conn, card(id, name));
  return sessions.display(id);
}

// Call it before the session begins: the factory copies the entry into a const member when it
// makes the session, so a later change reaches only later sessions.
void AppHarness::linkOf(const std::string& id, link::LinkKind kind) {
  link::LinkInfo info;
  info.kind = kind;
  info.interfaceName = kind == link::LinkKind::wifi ? "wlan0" : "en0";
  sessions.links[id] = info;
}

void AppHarness::screensSleep() {
  sim.displayPower->playScreensSleep();
  main->runPending();
}

void AppHarness::screensWake() {
  sim.displayPower->playScreensWake();
  main->runPending();
}

void AppHarness::systemSleep() {
  sim.power->playSleep();
  main->runPending();
}

void AppHarness::systemWake() {
  sim.power->playWake();
  main->runPending();
}

void AppHarness::powerSource(platform::PowerSourceType source) {
  sim.power->setSource(source);
  sim.power->changeSources();
  main->runPending();
}

std::vector<std::string> AppHarness::logged() const {
  std::vector<std::string> lines;
  for (const auto& line : sim.systemLog->lines()) {
    // Only a prefix at the very start is cut: "Orvelline: ready" gives "ready", while a line with
    // the prefix further in stays whole.
    lines.push_back(line.rfind(kLogPrefix, 0) == 0 ? line.substr(std::string(kLogPrefix).size()) : line);
  }
  return lines;
}

void AppHarness::clearLog() { sim.systemLog->clear(); }

link::TxtDictionary AppHarness::txt() const { return discovery->lastTxt().value_or(link::TxtDictionary{}); }

void AppHarness::destroy() {
  app.reset();
  main->runPending();
}

}  // namespace orv::test
