// The application state's start-up, TXT record, keep-awake decision, sound routing, the
// reactions to the screens' and the system's sleep, the presentation mode and shutdown.

#include "app/AppState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "services/Loc.h"
#include "stream/sender/VirtualDisplay.h"
#include "stream/sender/VirtualDisplayCache.h"
#include "support/app/AppHarness.h"

namespace orv::app {
namespace {

using model::AudioRoute;
using platform::PowerSourceType;
using test::AppHarness;
namespace control = model::control;

// Counts whole lines that are equal, not lines that contain the text.
int count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Construction must have no outside effect: discovery, the sleep watches and the timers begin with
// start(), so a state can be made and configured first.
TEST(AppStateTest, CreationStartsNothingAndStartWiresEverything) {
  AppHarness h;
  EXPECT_FALSE(h.discovery->started);
  EXPECT_FALSE(h.sim.power->sleep.watched());
  EXPECT_FALSE(h.sim.displayPower->screens.watched());
  EXPECT_TRUE(h.sim.power->held().empty());
  EXPECT_EQ(h.main->pendingTimers(), 0u);

  h.start();
  // An assertion that ends the test, because the next lines read through the recorded start.
  ASSERT_TRUE(h.discovery->started);
  EXPECT_EQ(h.discovery->started->name, "Annas Mac");
  // The whole dictionary is compared, so an added, missing or renamed key fails here as well as a
  // changed value.
  EXPECT_EQ(h.discovery->started->txt, (link::TxtDictionary{{"id", "ME-0001"},
                                                            {"name", "Annas Mac"},
                                                            {"model", "MacBookPro18,3"},
                                                            {"mname", "MacBook Pro (14-inch, 2021)"},
                                                            {"pw", "3024"},
                                                            {"ph", "1964"},
                                                            {"disp", "1"},
                                                            {"src", "1"},
                                                            {"busy", "0"},
                                                            {"sb", "0"},
                                                            {"v", "0.1.0 (7)"},
                                                            {"sec", "2"}}));
  EXPECT_TRUE(h.sim.power->sleep.watched());
  EXPECT_TRUE(h.sim.displayPower->screens.watched());
  // On mains with remote start allowed (the defaults) the computer stays awake for requests.
  EXPECT_TRUE(h->keepingAwake());
  // The reconnect tick, every 3 s from 3 s after the start.
  EXPECT_EQ(h.main->pendingTimers(), 1u);
  h.advance(AppState::kTickSeconds);
  // Still one timer after a tick: the tick goes on, and ticks do not pile up.
  EXPECT_EQ(h.main->pendingTimers(), 1u);
  // Nothing was published beyond the start's record.
  EXPECT_TRUE(h.discovery->published.empty());
}

// The demo fills the peer list with fixed samples. The checks after the loop establish that
// start() opened no discovery, watch, hold or timer in this mode.
TEST(AppStateTest, DemoShowsTheTwoSamplePeersAndRunsNothingElse) {
  AppHarness h(AppHarness::Config{.demo = true});
  EXPECT_EQ(h->me().name, "MacBook Pro");
  EXPECT_EQ(h->me().model, "MacBookPro18,1");
  EXPECT_EQ(h->me().id, "ME-0001");
  EXPECT_EQ(h->me().panelWidth, 3024);

  h.start();
  const auto& peers = h->peers.get();
  ASSERT_EQ(peers.size(), 2u);
  struct Expected {
    const char* id;
    const char* name;
    const char* model;
    const char* modelName;
    std::int64_t width, height;
    link::LinkKind link;
  };
  const Expected expected[] = {
      {"a", "iMac 27\u2033", "iMac18,3", "iMac (Retina 5K, 27-inch, 2017)", 5120, 2880,
       link::LinkKind::thunderbolt},
      {"b", "iMac 24\u2033", "iMac21,1", "iMac (24-inch, M1, 2021)", 4480, 2520, link::LinkKind::wifi}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].id);
    const auto& p = peers[i];
    EXPECT_EQ(p.id, expected[i].id);
    EXPECT_EQ(p.name, expected[i].name);
    EXPECT_EQ(p.model, expected[i].model);
    EXPECT_EQ(p.modelName, expected[i].modelName);
    EXPECT_EQ(p.panelWidth, expected[i].width);
    EXPECT_EQ(p.panelHeight, expected[i].height);
    EXPECT_EQ(p.demoLink, expected[i].link);
    // The samples have nothing to connect to; their link kind comes from demoLink instead.
    EXPECT_TRUE(p.endpoints.empty());
    EXPECT_TRUE(p.interfaces.empty());
    EXPECT_TRUE(p.displayAvailable && p.encrypted);
    EXPECT_FALSE(p.remoteStart || p.busy || p.sending);
    EXPECT_EQ(p.version, "");
  }
  EXPECT_FALSE(h.discovery->started);
  EXPECT_FALSE(h.sim.power->sleep.watched());
  EXPECT_FALSE(h.sim.displayPower->screens.watched());
  EXPECT_FALSE(h->keepingAwake());
  EXPECT_EQ(h.main->pendingTimers(), 0u);

  // Nothing listens: a browse result or a settings change leaves everything as it is.
  h.discovery->deliverPeers({});
  h.settings.visibleAsDisplay.set(false);
  // A minute is many reconnect ticks long, so a timer started by mistake would have had time to
  // act.
  h.advance(60);
  EXPECT_EQ(h->peers.get().size(), 2u);
  EXPECT_TRUE(h.discovery->published.empty());
}

// The record is derived from sessions and settings together. "busy" turns to 1 with three
// receivers or while a sender is shown, "sb" with the first receiver. "src" follows remote start
// alone in these cases: two receivers with it switched off give 0, three with it on give 1.
TEST(AppStateTest, TheRecordFollowsTheSessionsAndTheTwoSettings) {
  struct Case {
    const char* name;
    int sources;
    bool display;
    bool visible;
    bool remoteStart;
    const char *disp, *src, *busy, *sb;
  };
  const Case cases[] = {
      {"idle", 0, false, true, true, "1", "1", "0", "0"},
      {"hidden, no remote start", 0, false, false, false, "0", "0", "0", "0"},
      {"one receiver", 1, false, true, true, "1", "1", "0", "1"},
      {"two receivers", 2, false, true, false, "1", "0", "0", "1"},
      {"three receivers", 3, false, true, true, "1", "1", "1", "1"},
      {"showing a sender", 0, true, false, true, "0", "1", "1", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    // Both settings are set before start(), so they cause no publication of their own and the
    // count below covers the sessions alone.
    h.settings.visibleAsDisplay.set(c.visible);
    h.settings.allowRemoteStart.set(c.remoteStart);
    h.start();
    for (int i = 0; i < c.sources; ++i)
      h.beginSource("R" + std::to_string(i), "Empfänger " + std::to_string(i));
    if (c.display) h.beginDisplay("S", "Sender");
    // Each session start published the record again.
    EXPECT_EQ(h.discovery->published.size(), static_cast<std::size_t>(c.sources + (c.display ? 1 : 0)));
    const auto txt = h.txt();
    EXPECT_EQ(txt.at("disp"), c.disp);
    EXPECT_EQ(txt.at("src"), c.src);
    EXPECT_EQ(txt.at("busy"), c.busy);
    EXPECT_EQ(txt.at("sb"), c.sb);
    // The record last published must equal the one computed now; a difference would mean that a
    // change went out too early or not at all.
    EXPECT_EQ(txt, h->txt());
  }
}

TEST(AppStateTest, AChangedSettingPublishesARecordWithItsNewValue) {
  AppHarness h;
  h.start();
  // The settings tell their subscribers before they store the value: the record must be
  // built from the value delivered.
  h.settings.visibleAsDisplay.set(false);
  // One entry, because the record given at start is kept apart from the published ones. The
  // assertion also guards back() on an empty list.
  ASSERT_EQ(h.discovery->published.size(), 1u);
  EXPECT_EQ(h.discovery->published.back().name, "Annas Mac");
  EXPECT_EQ(h.discovery->published.back().txt.at("disp"), "0");
  // The other setting's key keeps its value: a change of one must not disturb the other.
  EXPECT_EQ(h.discovery->published.back().txt.at("src"), "1");

  EXPECT_TRUE(h->keepingAwake());
  h.settings.allowRemoteStart.set(false);
  ASSERT_EQ(h.discovery->published.size(), 2u);
  EXPECT_EQ(h.discovery->published.back().txt.at("src"), "0");
  EXPECT_EQ(h.discovery->published.back().txt.at("disp"), "0");
  // The same setting that clears "src" also ends the hold on the computer's sleep.
  EXPECT_FALSE(h->keepingAwake());
  EXPECT_TRUE(h.sim.power->held().empty());

  h.settings.visibleAsDisplay.set(true);
  EXPECT_EQ(h.discovery->published.back().txt.at("disp"), "1");

  // The arrangement goes to the virtual displays.
  const auto before = stream::VirtualDisplay::arrangement();
  h.settings.arrangement.set(model::Arrangement::mirror);
  EXPECT_EQ(stream::VirtualDisplay::arrangement(), model::Arrangement::mirror);
  // The arrangement is shared by the whole process, so the former value is put back for the tests
  // that follow.
  stream::VirtualDisplay::setArrangement(before);
}

// The computer is held awake when remote start is allowed and mains power is present. The test
// walks through changes of both conditions and counts log lines to show that a line marks a change
// of the hold, not a notice.
TEST(AppStateTest, KeepAwakeFollowsMainsPowerWhileRemoteStartIsAllowed) {
  AppHarness h;
  h.sim.power->setSource(PowerSourceType::battery);
  h.start();
  const std::string on = "Wach halten für Verbindungen: true";
  const std::string off = "Wach halten für Verbindungen: false";
  auto held = [&] { return h.sim.power->held().size(); };

  EXPECT_EQ(held(), 0u);
  // Starting on battery writes no "false" line, since nothing was held before.
  EXPECT_EQ(count(h.logged(), on) + count(h.logged(), off), 0);

  h.powerSource(PowerSourceType::ac);  // plugged in
  ASSERT_EQ(held(), 1u);
  EXPECT_EQ(h.sim.power->held().begin()->second.name, AppState::kKeepAwakeReason);
  EXPECT_EQ(count(h.logged(), on), 1);

  h.powerSource(PowerSourceType::ac);  // a notice without a change
  EXPECT_EQ(held(), 1u);
  // The repeated notice leaves the count at 1: neither a second hold nor a second line.
  EXPECT_EQ(count(h.logged(), on), 1);

  h.settings.allowRemoteStart.set(false);
  EXPECT_EQ(held(), 0u);
  EXPECT_EQ(count(h.logged(), off), 1);

  // With the setting off the power source does not matter, and is not asked.
  h.powerSource(PowerSourceType::battery);
  h.powerSource(PowerSourceType::ac);
  // The last source is mains again, yet nothing is held, because the setting is still off.
  EXPECT_EQ(held(), 0u);
  EXPECT_EQ(count(h.logged(), on), 1);
  EXPECT_EQ(count(h.logged(), off), 1);

  h.settings.allowRemoteStart.set(true);
  // The last notice said mains, so switching the setting on takes the hold at once, without
  // waiting for a new power notice.
  EXPECT_EQ(held(), 1u);
  EXPECT_EQ(count(h.logged(), on), 2);
}

// The sound belongs to the first entry of sourceOrder(). The test follows it through a route
// change, a move to another receiver and the end of the receiver that has it.
TEST(AppStateTest, TheFirstReceiverCarriesTheSoundUntilItMoves) {
  AppHarness h;
  h.start();
  auto a = h.beginSource("A", "Alpha");
  auto b = h.beginSource("B", "Beta");
  auto c = h.beginSource("C", "Gamma");
  auto audioFlags = [&] {
    std::string flags;
    // Gives for example "A+B-C-": the ids in the order of the session list, with a plus for the
    // one that carries the sound.
    for (const auto& s : h->sessions.get()) flags += s.id() + (s.audio ? "+" : "-");
    return flags;
  };
  EXPECT_TRUE(a->isAudioSession());
  EXPECT_FALSE(b->isAudioSession());
  EXPECT_FALSE(c->isAudioSession());
  EXPECT_EQ(audioFlags(), "A+B-C-");

  // A new route goes to the first receiver; the others play nothing.
  h.settings.audioRoute.set(AudioRoute::both);
  EXPECT_EQ(a->routes.back(), AudioRoute::both);
  // The receivers without sound get the route mac, whatever the setting says.
  EXPECT_EQ(b->routes.back(), AudioRoute::mac);
  EXPECT_EQ(c->routes.back(), AudioRoute::mac);

  // Cleared so that the exact lists below hold just what the move sends.
  a->routes.clear();
  c->routes.clear();
  h->makeAudioDisplay("C");
  // C moves to the front and the others keep their relative order, which decides who is next in
  // line.
  EXPECT_EQ(h->sourceOrder(), (std::vector<std::string>{"C", "A", "B"}));
  // The former carrier is told mac twice and the new one gets the chosen route once; the lists are
  // exact, so a change in the number of calls shows here.
  EXPECT_EQ(a->routes, (std::vector<AudioRoute>{AudioRoute::mac, AudioRoute::mac}));
  EXPECT_EQ(c->routes, (std::vector<AudioRoute>{AudioRoute::both}));
  EXPECT_TRUE(c->isAudioSession());
  EXPECT_FALSE(a->isAudioSession());
  // The session list keeps its order A, B, C. Moving the sound changes sourceOrder() and the
  // flags, not the rows.
  EXPECT_EQ(audioFlags(), "A-B-C+");

  // The one that has it already, and one that sends nothing, change nothing.
  for (const char* id : {"C", "Z"}) {
    SCOPED_TRACE(id);
    const auto routesBefore = a->routes.size() + b->routes.size() + c->routes.size();
    h->makeAudioDisplay(id);
    // The sum over the three lists reveals a route sent to any of them.
    EXPECT_EQ(a->routes.size() + b->routes.size() + c->routes.size(), routesBefore);
    EXPECT_EQ(h->sourceOrder(), (std::vector<std::string>{"C", "A", "B"}));
  }

  // When the receiver with the sound goes, the next one in line takes it.
  h->disconnect("C");
  // With C gone the order is A, B, so A takes the sound and is given the route that is set now,
  // both.
  EXPECT_TRUE(a->isAudioSession());
  EXPECT_EQ(a->routes.back(), AudioRoute::both);
  EXPECT_EQ(audioFlags(), "A+B-");
}

// System sleep stops the sessions on its own account: no UserStop is sent to the other side. The
// state still counts as disconnected by the user.
TEST(AppStateTest, SystemSleepEndsEverySessionWithoutUserStop) {
  AppHarness h;
  h.start();
  auto a = h.beginSource("A", "Alpha");
  auto b = h.beginSource("B", "Beta");
  // Taken after the two sessions began, because each beginning publishes a record too.
  const auto publishedBefore = h.discovery->published.size();
  h.clearLog();

  h.systemSleep();
  EXPECT_EQ(count(h.logged(), "Mac geht in den Ruhezustand"), 1);
  for (const auto& s : {a, b}) {
    EXPECT_TRUE(s->stopped);
    EXPECT_EQ(s->sentCount<control::UserStop>(), 0);
  }
  EXPECT_TRUE(h->sessions.get().empty());
  EXPECT_TRUE(h->userDisconnected());
  // One record for the two ended sessions together, not one for each.
  ASSERT_EQ(h.discovery->published.size(), publishedBefore + 1);
  EXPECT_EQ(h.txt().at("sb"), "0");
  EXPECT_EQ(h.txt().at("busy"), "0");

  // The close that follows each stop is not an end the user hears of.
  a->end();
  b->end();
  h.run();
  // The closes reach the state after it let the sessions go, so no message appears.
  EXPECT_EQ(h->message.get(), std::nullopt);

  // Nothing to end: only the line.
  h.clearLog();
  h.systemSleep();
  EXPECT_EQ(h.logged(), (std::vector<std::string>{"Mac geht in den Ruhezustand"}));
  // With no session to end the record is unchanged and is not published again.
  EXPECT_EQ(h.discovery->published.size(), publishedBefore + 1);

  h.clearLog();
  h.systemWake();
  EXPECT_EQ(h.logged(), (std::vector<std::string>{"Mac aufgewacht"}));
}

// Two effects are kept apart here. The sessions learn of the local screens' sleep with the setting
// on or off, while the messages to the receivers go out only when syncDisplaySleep is on.
TEST(AppStateTest, TheScreensSleepAndWakeWithTheReceivers) {
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "syncDisplaySleep on" : "syncDisplaySleep off");
    AppHarness h;
    h.settings.syncDisplaySleep.set(sync);
    h.start();
    auto a = h.beginSource("A", "Alpha");
    auto b = h.beginSource("B", "Beta");

    h.screensSleep();
    h.screensWake();
    for (const auto& s : {a, b}) {
      // The list records the order as well: true for sleep, then false for wake.
      EXPECT_EQ(s->displaySleeps, (std::vector<bool>{true, false}));
      EXPECT_EQ(s->sentCount<control::SleepDisplay>(), sync ? 1 : 0);
      EXPECT_EQ(s->sentCount<control::WakeDisplay>(), sync ? 1 : 0);
    }
    // Sleep goes out before wake.
    if (sync) {
      EXPECT_TRUE(std::holds_alternative<control::SleepDisplay>(a->sent.front()));
      EXPECT_TRUE(std::holds_alternative<control::WakeDisplay>(a->sent.back()));
    }
  }
}

// A wake is reported to the sender only if the sender had put this screen to sleep, and just once
// for each such sleep.
TEST(AppStateTest, WakingTheScreenThatTheSenderPutToSleepTellsItOnce) {
  AppHarness h;
  h.start();
  auto d = h.beginDisplay("S", "Sender");
  h.screensWake();  // not put to sleep by the sender: nothing to say
  EXPECT_EQ(d->sentCount<control::WakeDisplay>(), 0);

  d->peerSleepsDisplay();
  h.screensWake();
  EXPECT_EQ(d->sentCount<control::WakeDisplay>(), 1);
  // The first wake clears the mark, which is why the next one sends nothing.
  EXPECT_FALSE(d->sleptBecauseOfPeer());
  h.screensWake();
  EXPECT_EQ(d->sentCount<control::WakeDisplay>(), 1);
}

TEST(AppStateTest, ResumeIsArmedAtStartAndAtWakeWhenASenderIsRemembered) {
  AppHarness h;
  // Set before start(), because start() is the first moment that looks for a remembered sender.
  h.settings.resumePeerID.set("S");
  h.start();
  EXPECT_TRUE(h->resumeArmed());
  EXPECT_EQ(count(h.logged(), "Wiederverbinden bereit (App-Start)"), 1);

  // Armed again without a second line, at every wake of the screens or the system.
  h.screensWake();
  h.systemWake();
  EXPECT_TRUE(h->resumeArmed());
  EXPECT_EQ(count(h.logged(), "Wiederverbinden bereit (App-Start)"), 1);
  // Once armed, a later wake finds nothing to change, so its own reason is not logged.
  EXPECT_EQ(count(h.logged(), "Wiederverbinden bereit (Bildschirm aufgewacht)"), 0);

  // Not while a session runs, nor with resume switched off.
  AppHarness other;
  other.settings.resumePeerID.set("S");
  // The sender is remembered here as before; the setting alone keeps resume from being armed, both
  // at start and at wake.
  other.settings.resumeAfterSleep.set(false);
  other.start();
  other.systemWake();
  EXPECT_FALSE(other->resumeArmed());
}

// Holding needs four conditions at once: no session, remote start allowed, mains power and a
// closed lid. The first case meets them all, and each later one breaks exactly one, so a failure
// points to the condition concerned.
TEST(AppStateTest, ParkedDisplaysWaitForRemoteStartsOnlyWithTheLidClosedOnMains) {
  using stream::VirtualDisplayCache;
  struct Case {
    const char* name;
    bool session;
    bool allowRemoteStart;
    PowerSourceType source;
    bool lidClosed;
    bool held;
  };
  const Case cases[] = {
      {"lid closed on mains, nothing running", false, true, PowerSourceType::ac, true, true},
      {"a session runs", true, true, PowerSourceType::ac, true, false},
      {"remote start off", false, false, PowerSourceType::ac, true, false},
      {"on battery", false, true, PowerSourceType::battery, true, false},
      {"lid open", false, true, PowerSourceType::ac, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    h.settings.allowRemoteStart.set(c.allowRemoteStart);
    // Power source and lid are set before the start, so the state sees them from its first look.
    h.sim.power->setSource(c.source);
    h.sim.power->setLid(c.lidClosed);
    h.start();
    if (c.session) h.beginSource("A", "Alpha");
    auto vd = stream::VirtualDisplay::create("Parkplatz", 1280, 720, false, {597, 336});
    // Stops the test before a failed result is dereferenced, and prints the reason.
    ASSERT_TRUE(vd.ok()) << vd.error().text;
    VirtualDisplayCache::park(*vd);
    h.advance(45);  // past the expiry and two steps of holding
    EXPECT_EQ(VirtualDisplayCache::parkedCount(), c.held ? 1u : 0u);
    // Once the state is gone the condition no longer holds anything.
    h.destroy();
    // The first case still had a parked display at this point. It must now expire, as the
    // condition that held it went with the state.
    h.advance(10);
    EXPECT_EQ(VirtualDisplayCache::parkedCount(), 0u);
  }
  // The hold condition is kept for the whole process; none may remain for later tests.
  VirtualDisplayCache::setHoldWhile(nullptr);
}

// Shutdown stops the sessions but leaves the state as it was: the list keeps its two entries and
// no record goes out. System sleep, by contrast, empties the list and publishes.
TEST(AppStateTest, ShutdownStopsEverySessionAndForgetsNothing) {
  AppHarness h;
  h.start();
  auto a = h.beginSource("A", "Alpha");
  auto b = h.beginSource("B", "Beta");
  const auto published = h.discovery->published.size();

  h->shutdown();
  for (const auto& s : {a, b}) {
    EXPECT_TRUE(s->stopped);
    EXPECT_EQ(s->sentCount<control::UserStop>(), 0);
  }
  EXPECT_EQ(h->sessions.get().size(), 2u);
  EXPECT_EQ(h.discovery->published.size(), published);
  // The closes that follow are not heard.
  a->end();
  b->end();
  h.run();
  // No message, although both sessions ended after the shutdown.
  EXPECT_EQ(h->message.get(), std::nullopt);
  EXPECT_EQ(h.discovery->published.size(), published);
}

// The same rule for the other direction, where this computer shows a sender's picture: stopped,
// and without a UserStop.
TEST(AppStateTest, ShutdownStopsTheDisplayingSession) {
  AppHarness h;
  h.start();
  auto d = h.beginDisplay("S", "Sender");
  h->shutdown();
  EXPECT_TRUE(d->stopped);
  EXPECT_EQ(d->sentCount<control::UserStop>(), 0);
}

// Subscribers may call back into the state, so the new list has to be in place before they are
// told. The callback reads derived values and writes them beside the length of the delivered list.
TEST(AppStateTest, TheViewsAreToldAfterTheValueIsStored) {
  AppHarness h;
  h.start();
  std::vector<std::string> seen;
  // The subscription is declared after `h` and `seen`, so it is destroyed before the objects its
  // callback refers to.
  auto sub = h->sessions.subscribe([&](const std::vector<SessionInfo>& list) {
    // Derived values already agree with the list the view is told.
    seen.push_back(std::to_string(list.size()) + (h->canShowHere() ? " free" : " busy") +
                   (h->isConnected("A") ? " A" : ""));
  });
  auto a = h.beginSource("A", "Alpha");
  h->disconnect("A");
  // The first entry comes from subscribing itself, which delivers the current list. The size is a
  // lower bound, as further notices between beginning and end are allowed, and it guards seen[1].
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), "0 free");
  EXPECT_EQ(seen[1], "1 busy A");
  EXPECT_EQ(seen.back(), "0 free");
}

TEST(AppStateTest, NothingHappensOnceTheStateIsGone) {
  AppHarness h;
  h.settings.resumePeerID.set("");
  h.start();
  // The test holds both sessions itself, so they can go on calling after the state is destroyed.
  auto a = h.beginSource("A", "Alpha");
  auto b = h.beginSource("B", "Beta");
  h->setRemoteBrightness("A", 0.3F);  // a pending send
  h.destroy();

  // Every way the world can still call in: the sessions, the settings, power and sleep
  // notices, discovery, the timers.
  a->stats(60, 12);
  a->levels(0.1F, 0.2F);
  a->controlMode(false);
  a->peerStops();
  a->end("weg");
  b->end();
  h.settings.visibleAsDisplay.set(false);
  h.settings.allowRemoteStart.set(false);
  h.settings.audioRoute.set(AudioRoute::mac);
  h.settings.arrangement.set(model::Arrangement::mirror);
  h.sim.power->changeSources();
  h.sim.power->playSleep();
  h.sim.power->playWake();
  h.sim.displayPower->playScreensSleep();
  h.sim.displayPower->playScreensWake();
  h.discovery->deliverPeers({});
  // A new incoming link is offered as well; with the state gone nobody may take it up.
  h.discovery->deliverIncoming(std::make_shared<test::FakeLink>(test::filledBinding(1), test::filledKey(2)));
  // Ten seconds give the pending send and the reconnect tick time to run, if either had survived.
  h.advance(10);
  // Empty means that the brightness value waiting at destruction was dropped, not sent late.
  EXPECT_TRUE(a->sent.empty());
  EXPECT_TRUE(a->displaySleeps.empty());
  EXPECT_FALSE(h.sim.power->sleep.watched());
  // The timers must go with the state: one left behind could fire into a destroyed object.
  EXPECT_EQ(h.main->pendingTimers(), 0u);
}

// Sessions and state refer to each other through callbacks, so an owning reference left in one of
// them would keep a session alive for good. The test keeps no session pointer of its own, which
// would hide or cause such a leak.
TEST(AppStateTest, NoSessionOutlivesItsEnd) {
  AppHarness h;
  h.start();
  // Every way a session can end: by itself, by the user (one, then all), replaced by
  // system sleep; and a display after its own end.
  h.beginSource("A", "Alpha")->end("Netzwerk weg");
  h.beginSource("B", "Beta");
  h.beginSource("C", "Gamma");
  h->disconnect("B");
  // No id means all: C is the one still running here.
  h->disconnect(std::nullopt);
  h.beginDisplay("S", "Sender")->end();
  h.beginSource("D", "Delta");
  h.systemSleep();
  // Runs what is still queued, since a waiting function may hold a session for a moment longer.
  h.run();
  // Five were made: A, B, C, S and D. Without this check a harness that made none would pass the
  // next one too.
  EXPECT_EQ(h.sessions.made(), 5);
  // Nothing holds them: no cycle through their callbacks.
  EXPECT_EQ(h.sessions.alive(), 0);
}

}  // namespace
}  // namespace orv::app
