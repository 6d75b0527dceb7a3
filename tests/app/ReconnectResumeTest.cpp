// Sessions coming back by themselves: the automatic reconnect of the sending side with its
// back-off, the resume of the displaying side with its spacing and its 30 minutes, and how
// automatic attempts fail, for a while or for good.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "services/Loc.h"
#include "support/app/RoadsFixture.h"

namespace orv::app {
namespace {

using services::L;
using test::AppHarness;
using test::FakeLink;
namespace control = model::control;

// The first time 3k + 0.25 after `t`: just after a tick, so that no tick falls in the
// next 2.75 s. Every time here is a multiple of 1/8, exact in binary.
double justAfterATick(double t) {
  return std::floor(t / AppState::kTickSeconds) * AppState::kTickSeconds + 3.25;
}

class ReconnectResumeTest : public test::RoadsFixture {
 protected:
  // Sending to B-1 comes back by itself.
  void rememberReceiver(AppHarness& at) {
    at.settings.lastPeerIDs.set({"B-1"});
    at.trust.add(keyOf("B-1"), test::card("B-1", "Büro"));
    at.settings.autoReconnect.set(true);
  }
  // Showing S-1 comes back by itself.
  void rememberSender() {
    h.settings.resumePeerID.set("S-1");
    h.settings.lastPeerName.set("Studio");
    trustPeer(s);
  }
  // Runs until `until`, in steps of half a second; every dial fails at once. The times of
  // the dials.
  std::vector<double> failEveryDial(double until) {
    std::vector<double> at;
    std::size_t seen = dials();
    while (h.main->now() < until) {
      h.advance(0.5);
      for (; seen < dials(); ++seen) {
        at.push_back(h.main->now());
        fail(seen);
      }
    }
    return at;
  }

  const link::DiscoveredPeer b = peer("B-1", "Büro");
  const link::DiscoveredPeer c = peer("C-1", "Küche");
  const link::DiscoveredPeer s = peer("S-1", "Studio");
};

TEST_F(ReconnectResumeTest, TheReconnectWaitsLongerAfterEachQuickFailureAndStopsAfterFive) {
  struct Case {
    int quick;  // sessions in a row that ended within a minute
    std::optional<double> backoff;
  };
  const std::vector<Case> cases = {{0, 4}, {1, 8}, {2, 15}, {3, 30}, {4, 60}, {5, std::nullopt}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.quick);
    AppHarness at;
    at.start();
    at.trust.add(keyOf("B-1"), test::card("B-1", "Büro"));
    at.discovery->deliverPeers({b});
    at.run();
    // The sessions, the last one ending just after a tick.
    const int sessions = std::max(k.quick, 1);
    for (int i = 0; i < sessions; ++i) {
      auto session = at.beginSource("B-1", "Büro");
      const double start = at.main->now();
      at.advance(justAfterATick(start + (k.quick == 0 ? 61 : 0)) - start);
      session->end("weg");
      at.run();
    }
    ASSERT_EQ(at->quickFailures(), k.quick);
    rememberReceiver(at);
    auto deliver = [&] {
      at.discovery->deliverPeers({b});
      at.run();
    };
    if (!k.backoff) {
      at.advance(120);
      deliver();
      EXPECT_TRUE(at.discovery->dials.empty());
      continue;
    }
    at.advance(*k.backoff);
    deliver();
    EXPECT_TRUE(at.discovery->dials.empty()) << "not at exactly the back-off";
    at.advance(0.125);
    deliver();
    ASSERT_EQ(at.discovery->dials.size(), 1u);
    EXPECT_EQ(at.discovery->dials[0].peer.id, "B-1");
    EXPECT_EQ(at->connectingPeerID.get(), "B-1");
    at.discovery->completeDial(0, nullptr);
    at.run();
  }
}

TEST_F(ReconnectResumeTest, TwoReceiversComeBackOneAfterTheOther) {
  see({b, c});
  auto toB = h.beginSource("B-1", "Büro");
  auto toC = h.beginSource("C-1", "Küche");
  rememberReceiver(h);
  h.settings.lastPeerIDs.set({"B-1", "C-1"});
  trustPeer(c);
  h.advance(justAfterATick(h.main->now() + 60) - h.main->now());
  toB->end("weg");
  toC->end("weg");
  h.run();
  ASSERT_EQ(h->quickFailures(), 0);

  h.advance(2.75);  // the tick 2.75 s after the end
  EXPECT_EQ(dials(), 0u);
  h.advance(3);  // the first one more than 4 s after it
  ASSERT_EQ(dials(), 1u);
  EXPECT_EQ(dialled(0).id, "B-1");
  auto conn = answer(0);
  EXPECT_TRUE(conn->sentOf<control::Hello>().at(0).known);
  receive(*conn, control::Accept{test::card("B-1", "Büro"), 0.5F, 0.5F});
  ASSERT_TRUE(h.sessions.source("B-1"));

  // The second one after the back-off from the first attempt.
  h.advance(3);
  EXPECT_EQ(dials(), 1u);
  h.advance(3);
  ASSERT_EQ(dials(), 2u);
  EXPECT_EQ(dialled(1).id, "C-1");
  receive(*answer(1), control::Accept{test::card("C-1", "Küche"), 0.5F, 0.5F});
  // Automatic attempts add to the remembered ones.
  EXPECT_EQ(h.settings.lastPeerIDs.get(), (std::vector<std::string>{"B-1", "C-1"}));
  EXPECT_EQ(h->sourceOrder(), (std::vector<std::string>{"B-1", "C-1"}));
}

TEST_F(ReconnectResumeTest, TheReconnectPassesOverReceiversThatDoNotQualify) {
  rememberReceiver(h);
  link::DiscoveredPeer busy = peer("B-1", "Büro");
  busy.busy = true;
  link::DiscoveredPeer old = peer("B-1", "Büro");
  old.encrypted = false;
  link::DiscoveredPeer stranger = peer("U-1", "Fremd");
  h.settings.lastPeerIDs.set({"", "U-1", "B-1"});  // U-1 is not paired
  see({busy, stranger});
  see({old, stranger});
  h.advance(30);
  EXPECT_EQ(dials(), 0u);
  h.sim.permissions->setScreenRecording(false);
  see({b, stranger});
  EXPECT_EQ(dials(), 0u);
  h.sim.permissions->setScreenRecording(true);
  see({b, stranger});
  ASSERT_EQ(dials(), 1u);
  EXPECT_EQ(dialled(0).id, "B-1");
}

TEST_F(ReconnectResumeTest, AfterTheUserEndedEverythingNothingComesBackUntilTheNextAttempt) {
  rememberReceiver(h);
  h.beginSource("B-1", "Büro");
  h->disconnect(std::nullopt);
  see({b, c});
  h.advance(120);
  EXPECT_EQ(dials(), 0u);
  h->showHere(c);  // by hand; it fails
  fail(0);
  h.advance(AppState::kTickSeconds);
  ASSERT_EQ(dials(), 2u);
  EXPECT_EQ(dialled(1).id, "B-1");
}

TEST_F(ReconnectResumeTest, AutomaticSendingGivesUpOnAReceiverOnlyForAFatalAnswer) {
  const std::string needsPairing =
      L("%@ muss neu gekoppelt werden. Bitte einmal von Hand verbinden.", "Büro");
  struct Case {
    const char* name;
    bool newKey;                         // the receiver shows a key this computer does not trust
    std::optional<model::Control> said;  // its answer to hello
    std::optional<std::string> fatal;    // the text it gives up with; nothing: it tries again
  };
  const std::string busy =
      std::string(AppState::kBusyMark) + "Büro ist gerade mit einem anderen Mac verbunden.";
  const std::vector<Case> cases = {
      {"a new key", true, std::nullopt, needsPairing},
      {"a request to pair", false, model::Control(control::PairStart{base::Bytes(32, 7)}), needsPairing},
      {"a refusal", false, model::Control(control::Reject{"Büro ist nicht als Display freigegeben."}),
       "Büro ist nicht als Display freigegeben."},
      {"a busy refusal", false, model::Control(control::Reject{busy}), std::nullopt},
      {"connected elsewhere", false, model::Control(control::Reject{"Büro ist schon verbunden."}),
       std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    AppHarness at;
    at.start();
    rememberReceiver(at);
    at.discovery->deliverPeers({b});
    at.run();
    ASSERT_EQ(at.discovery->dials.size(), 1u);  // at once: nothing was attempted before
    auto conn = std::make_shared<FakeLink>(test::filledBinding(9), k.newKey ? keyOf("Z") : keyOf("B-1"));
    at.discovery->completeDial(0, conn);
    at.run();
    EXPECT_EQ(conn->sentOf<control::Hello>().size(), k.newKey ? 0u : 1u);
    if (k.said) {
      conn->receive(*k.said);
      at.run();
    }
    EXPECT_EQ(conn->closes, 1);
    EXPECT_FALSE(at->connectingPeerID.get());
    EXPECT_EQ(at->resumeFailures(), 1);
    EXPECT_EQ(at.sessions.made(), 0);
    const std::string& said = k.fatal ? *k.fatal : (k.said ? std::get<control::Reject>(*k.said).reason : "");
    const auto lines = at.logged();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Automatischer Verbindungsversuch fehlgeschlagen: " + said),
        lines.end());
    if (k.fatal) {
      EXPECT_EQ(at->message.get(), L("Automatisches Wiederverbinden nicht möglich: %@", *k.fatal));
    } else {
      EXPECT_FALSE(at->message.get());
    }
    // A receiver given up on is not dialled again (not even every few seconds to ask for a
    // pairing) until the user connects by hand.
    at.advance(120);
    EXPECT_EQ(at.discovery->dials.size(), k.fatal ? 1u : 2u);
    if (!k.fatal) continue;
    at->showHere(c);
    at.discovery->completeDial(1, nullptr);
    at.run();
    at.advance(AppState::kTickSeconds);
    ASSERT_EQ(at.discovery->dials.size(), 3u);
    EXPECT_EQ(at.discovery->dials[2].peer.id, "B-1");
  }
}

TEST_F(ReconnectResumeTest, AnAutomaticAttemptCountsEveryPlainFailureSilently) {
  rememberReceiver(h);
  see({b});
  fail(0, base::makeError(base::Errc::timedOut, "Zeitüberschreitung"));
  h.advance(AppState::kTickSeconds * 2);
  auto conn = answer(1);  // no answer
  h.advance(AppState::kAnswerTimeoutSeconds);
  EXPECT_EQ(conn->closes, 1);
  h.advance(AppState::kTickSeconds);
  ASSERT_EQ(dials(), 3u);
  end(*answer(2));  // closed early
  EXPECT_EQ(h->resumeFailures(), 3);
  EXPECT_FALSE(h->message.get());
  for (const char* reason : {"keine Verbindung", "keine Antwort", "vorzeitig beendet"}) {
    EXPECT_TRUE(logged("Automatischer Verbindungsversuch fehlgeschlagen: " + L(reason))) << reason;
  }
  EXPECT_TRUE(windows.empty());
}

TEST_F(ReconnectResumeTest, AResumeTriesEveryFourSecondsThenEveryThirty) {
  rememberSender();
  h.advance(1);
  see({s});
  EXPECT_TRUE(h->resumeArmed());
  EXPECT_TRUE(logged("Wiederverbinden bereit (Studio wieder erreichbar)"));
  ASSERT_EQ(dials(), 1u) << "dialled at once";
  EXPECT_EQ(dialled(0).id, "S-1");
  EXPECT_EQ(h->connectingPeerID.get(), "S-1");
  fail(0);
  std::vector<double> at = {1};
  for (double t : failEveryDial(90)) at.push_back(t);
  // The ticks every 3 s: more than 4 s apart, and more than 30 s after the fourth failure.
  EXPECT_EQ(at, (std::vector<double>{1, 6, 12, 18, 51, 84}));
  EXPECT_TRUE(logged("Wiederverbinden mit Studio (Versuch 1)"));
  EXPECT_TRUE(logged("Wiederverbinden mit Studio (Versuch 6)"));
  EXPECT_TRUE(h->resumeArmed());
}

TEST_F(ReconnectResumeTest, AResumeIsGivenUpAtTheFirstTickAfterThirtyMinutes) {
  rememberSender();
  h.advance(1);
  see({s});
  fail(0);
  failEveryDial(1802.5);
  EXPECT_TRUE(h->resumeArmed());
  EXPECT_FALSE(logged("Wiederverbinden aufgegeben (30 Minuten)"));
  const std::size_t tried = dials();
  failEveryDial(1803);
  EXPECT_FALSE(h->resumeArmed());
  EXPECT_TRUE(logged("Wiederverbinden aufgegeben (30 Minuten)"));
  failEveryDial(1900);
  EXPECT_EQ(dials(), tried);
}

TEST_F(ReconnectResumeTest, ABusySenderIsSkippedUntilItIsFree) {
  rememberSender();
  link::DiscoveredPeer busy = s;
  busy.busy = true;
  see({busy});
  EXPECT_TRUE(h->resumeArmed());
  h.advance(30);
  EXPECT_EQ(dials(), 0u);
  see({s});
  ASSERT_EQ(dials(), 1u);
  EXPECT_EQ(dialled(0).id, "S-1");
}

TEST_F(ReconnectResumeTest, NoResumeAfterThreeQuickFailures) {
  rememberSender();
  for (int i = 0; i < 3; ++i) {
    auto d = h.beginDisplay("S-1", "Studio");
    h.advance(1);
    d->end();
    h.run();
  }
  ASSERT_EQ(h->quickFailures(), 3);
  see({s});
  EXPECT_TRUE(h->resumeArmed());
  h.advance(60);
  EXPECT_EQ(dials(), 0u);
}

TEST_F(ReconnectResumeTest, AResumeRefusedAsBusyTriesAgainAndAnyOtherRefusalEndsIt) {
  struct Case {
    const char* name;
    std::string reason;
    bool fatal;
  };
  const std::vector<Case> cases = {
      {"busy", std::string(AppState::kBusyMark) + "Studio ist gerade mit einem anderen Mac verbunden.",
       false},
      {"no screen recording", L("Auf %@ ist die Bildschirmaufnahme noch nicht erlaubt.", "Studio"), true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    AppHarness at;
    at.start();
    at.settings.resumePeerID.set("S-1");
    at.trust.add(keyOf("S-1"), test::card("S-1", "Studio"));
    at.advance(0.25);
    at.discovery->deliverPeers({s});
    at.run();
    ASSERT_EQ(at.discovery->dials.size(), 1u);
    auto conn = std::make_shared<FakeLink>(test::filledBinding(9), keyOf("S-1"));
    at.discovery->completeDial(0, conn);
    at.run();
    conn->receive(control::Reject{k.reason});
    at.run();
    EXPECT_EQ(at->resumeArmed(), !k.fatal);
    EXPECT_EQ(at->message.get(),
              k.fatal ? std::optional(L("Automatisches Wiederverbinden nicht möglich: %@", k.reason))
                      : std::nullopt);
    at.advance(2.75);  // the tick at 3 s: too soon
    EXPECT_EQ(at.discovery->dials.size(), 1u);
    at.advance(3);  // the tick at 6 s
    EXPECT_EQ(at.discovery->dials.size(), k.fatal ? 1u : 2u);
  }
}

}  // namespace
}  // namespace orv::app
