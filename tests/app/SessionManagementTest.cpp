// How sessions begin, report, end by themselves and are ended by the user; the levels'
// debounce, forwarding, and the remembered peers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppState.h"
#include "services/Loc.h"
#include "support/app/AppHarness.h"

namespace orv::app {
namespace {

using services::L;
using test::AppHarness;
namespace control = model::control;

// Drives the app state through a harness with fake sessions and checks what it keeps in its
// session list, sends to the peers, shows as the message and writes to the settings. A test begins
// a session on one of the two sides, lets the fake report levels, statistics or its end, and reads
// the result back from the state. Time moves only as the tests advance it, so limits such as the
// minute or the 50 ms are met exactly. Some loops build their own harness for each case, while
// others carry counters from round to round on purpose.
class SessionManagementTest : public testing::Test {
 protected:
  void SetUp() override { h.start(); }
  const std::optional<std::string>& message() { return h->message.get(); }
  // Looks the entry up in the list as it stands at the call, so the tests call it again after each
  // report. An id without a session throws, which gtest counts as a failure of the test.
  const SessionInfo& info(const std::string& id) {
    for (const auto& s : h->sessions.get()) {
      if (s.id() == id) return s;
    }
    throw std::runtime_error("no session " + id);
  }

  AppHarness h;
};

TEST_F(SessionManagementTest, ASendingSessionBeginsWithTheReceiversLevelsAndItsStreamSize) {
  h.linkOf("A", link::LinkKind::wifi);
  // 0.8 and 0.25 differ from each other, and 0.8 from the brightness of 0.5 that a session begun
  // without levels shows, so swapped or ignored levels would be noticed.
  auto a = h.beginSource("A", "Alpha", 0.8F, 0.25F);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->started);
  const SessionInfo& s = info("A");
  EXPECT_EQ(s.role, SessionRole::source);
  EXPECT_EQ(s.peer.name, "Alpha");
  EXPECT_EQ(s.link.kind, link::LinkKind::wifi);
  EXPECT_EQ(s.remoteBrightness, 0.8F);
  EXPECT_EQ(s.remoteVolume, 0.25F);
  EXPECT_TRUE(s.audio);
  EXPECT_TRUE(s.forwarding);
  // Known only once the session started.
  EXPECT_EQ(s.width, 1920);
  EXPECT_EQ(s.height, 1080);
  // No statistics have been reported yet, so the rate is still 0.
  EXPECT_EQ(s.fps, 0);
  EXPECT_EQ(h->sourceSessions().size(), 1u);
  EXPECT_FALSE(h->displaySession());
  // A sending session leaves room for another receiver but rules out showing a sender here.
  EXPECT_TRUE(h->canAddDisplay());
  EXPECT_FALSE(h->canShowHere());
}

TEST_F(SessionManagementTest, EachSessionOnAnUnwiredLinkSharesTheWirelessBandwidth) {
  // The share a new receiver is given: 1 + the running ones not on a wired link.
  struct Step {
    const char* id;
    link::LinkKind kind;
    int share;
  };
  // A finds nothing running and gets 1. B finds A on Wi-Fi: 1 + 1 = 2, although B itself is wired.
  // C finds A and B, but B does not count, so it is 2 again.
  const Step steps[] = {
      {"A", link::LinkKind::wifi, 1}, {"B", link::LinkKind::ethernet, 2}, {"C", link::LinkKind::other, 2}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.id);
    h.linkOf(step.id, step.kind);
    EXPECT_EQ(h.beginSource(step.id, step.id)->wirelessShare, step.share);
  }
  // Three receivers are the most that run at once.
  EXPECT_FALSE(h->canAddDisplay());
}

TEST_F(SessionManagementTest, ReportsOfASendingSessionChangeItsEntryInPlace) {
  auto a = h.beginSource("A", "Alpha");
  auto b = h.beginSource("B", "Beta");
  a->stats(59.5, std::nullopt);
  // A value missing from a report leaves its field alone: this one brings only the latency, and
  // the 59.5 from the report before must survive it.
  a->stats(std::nullopt, 21.0);
  b->levels(0.1F, 0.9F);
  b->controlMode(false);
  EXPECT_EQ(info("A").fps, 59.5);
  EXPECT_EQ(info("A").latencyMs, 21.0);
  // Still the level A began with: B's report must not reach A's entry.
  EXPECT_EQ(info("A").remoteBrightness, 0.5F);
  EXPECT_EQ(info("B").remoteBrightness, 0.1F);
  EXPECT_EQ(info("B").remoteVolume, 0.9F);
  EXPECT_FALSE(info("B").forwarding);
  EXPECT_TRUE(info("A").forwarding);
  // Still in start order.
  EXPECT_EQ(h->sessions.get().front().id(), "A");
}

TEST_F(SessionManagementTest, ADisplayingSessionRemembersItsSenderAndReports) {
  auto d = h.beginDisplay("S", "Sender");
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->started);
  EXPECT_EQ(d->levelsSent, 1);
  // The sender is remembered when the session starts, not when it is lost, but the resume is not
  // armed while the session runs.
  EXPECT_EQ(h.settings.resumePeerID.get(), "S");
  EXPECT_FALSE(h->resumeArmed());
  EXPECT_EQ(info("S").role, SessionRole::display);
  EXPECT_EQ(info("S").remoteBrightness, 0.5F);
  EXPECT_TRUE(info("S").audio);
  ASSERT_TRUE(h->displaySession());
  EXPECT_TRUE(h->sourceSessions().empty());
  EXPECT_FALSE(h->canAddDisplay());

  d->config(2560, 1440);
  d->statsTick(58);
  d->peerForwarding(false);
  EXPECT_EQ(info("S").width, 2560);
  EXPECT_EQ(info("S").height, 1440);
  EXPECT_EQ(info("S").fps, 58);
  EXPECT_FALSE(info("S").forwarding);

  // On the displaying side the change is handed to the session as a call, where for a receiver it
  // goes out as a ControlMode message. The entry follows the latest change from either end: off by
  // the peer, then on again from here.
  h->setForwarding("S", true);
  EXPECT_EQ(d->forwardingCalls.back(), std::make_pair(true, true));
  EXPECT_TRUE(info("S").forwarding);
}

TEST_F(SessionManagementTest, ForwardingForAReceiverIsSentAsControlMode) {
  auto a = h.beginSource("A", "Alpha");
  h->setForwarding("A", false);
  ASSERT_EQ(a->sentCount<control::ControlMode>(), 1);
  EXPECT_EQ(std::get<control::ControlMode>(a->sent.back()).forwarding, false);
  // The entry changes at once, without waiting for the receiver to answer.
  EXPECT_FALSE(info("A").forwarding);
}

// One harness serves all rounds, so the count carries over: 10 s makes it 1, 59 s makes it 2,
// exactly 60 s is no longer quick and sets it to 0, 90 s leaves it there, and 0 s starts again at
// 1.
TEST_F(SessionManagementTest, ASessionEndingWithinAMinuteIsAQuickFailure) {
  struct Case {
    double lasted;
    int quickFailures;
  };
  // Two quick ones first, so that a long one shows it resets both counters.
  for (const Case& c : {Case{10, 1}, Case{59, 2}, Case{60, 0}, Case{90, 0}, Case{0, 1}}) {
    SCOPED_TRACE(c.lasted);
    auto a = h.beginSource("A", "Alpha");
    h.advance(c.lasted);
    a->end("Netzwerk weg");
    EXPECT_EQ(h->quickFailures(), c.quickFailures);
    if (c.quickFailures == 0) {
      EXPECT_EQ(h->resumeFailures(), 0);
    }
  }
  EXPECT_EQ(h->sessions.get().size(), 0u);
}

TEST_F(SessionManagementTest, TheEndOfASessionTellsTheUserWhy) {
  // With display set, this computer shows the peer's picture; otherwise it sends its own. Only a
  // lost sender arms the resume, and a stop by the peer's user arms nothing on either side.
  struct Case {
    const char* name;
    bool display;
    bool peerStopped;
    std::optional<std::string> reason;
    std::string message;
    bool resumeArmed;
  };
  const Case cases[] = {
      {"receiver lost with a reason", false, false, "Die Netzwerkverbindung wurde unterbrochen.",
       "Die Netzwerkverbindung wurde unterbrochen.", false},
      {"receiver closed", false, false, std::nullopt, L("Verbindung zu %@ getrennt.", "Peer"), false},
      {"receiver's user stopped", false, true, std::nullopt, L("%@ hat die Verbindung getrennt.", "Peer"),
       false},
      {"sender lost", true, false, "weg",
       L("Verbindung zu %1$@ unterbrochen – verbinde automatisch neu, sobald %1$@ erreichbar ist.", "Peer"),
       true},
      {"sender's user stopped", true, true, std::nullopt, L("%@ hat die Verbindung getrennt.", "Peer"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A harness of its own for each case, so that the message and the armed resume of the case
    // before cannot show through.
    AppHarness fresh;
    fresh.start();
    // Q never connects. It is there to show that a stop by P's user takes only P off the list.
    fresh.settings.lastPeerIDs.set({"P", "Q"});
    if (c.display) {
      auto d = fresh.beginDisplay("P", "Peer");
      fresh.advance(120);
      // The stop has to be reported before the end, because the end is judged by it: the message,
      // the remembered id and the resume all depend on who ended the session.
      if (c.peerStopped) d->peerStops();
      d->end(c.reason);
      // The sender's user ended it: it is not asked for its picture again.
      EXPECT_EQ(fresh.settings.resumePeerID.get(), c.peerStopped ? "" : "P");
    } else {
      auto s = fresh.beginSource("P", "Peer");
      fresh.advance(120);
      if (c.peerStopped) s->peerStops();
      s->end(c.reason);
      // The receiver's user ended it: it is not reconnected to.
      const std::vector<std::string> remembered =
          c.peerStopped ? std::vector<std::string>{"Q"} : std::vector<std::string>{"P", "Q"};
      EXPECT_EQ(fresh.settings.lastPeerIDs.get(), remembered);
    }
    EXPECT_EQ(fresh->message.get(), c.message);
    EXPECT_EQ(fresh->resumeArmed(), c.resumeArmed);
    EXPECT_TRUE(fresh->sessions.get().empty());
    // An end without a reason is logged with a dash in its place.
    const std::string logged = "Sitzung beendet (P): " + c.reason.value_or("-");
    EXPECT_NE(std::find(fresh.logged().begin(), fresh.logged().end(), logged), fresh.logged().end())
        << logged;
    // Every end a session reports publishes the record again, and starts the back-off.
    EXPECT_EQ(fresh.txt().at("busy"), "0");
  }
}

TEST_F(SessionManagementTest, ASenderThatKeepsDroppingIsNoLongerResumed) {
  const auto interrupted =
      L("Verbindung zu %1$@ unterbrochen – verbinde automatisch neu, sobald %1$@ erreichbar ist.", "Sender");
  const auto again =
      L("Die Verbindung zu %@ bricht immer wieder ab. Bitte über „Hier anzeigen“ neu verbinden.", "Sender");
  // Each session lasts 20 s and so counts as quick. Losses 1 and 2 arm the resume again; the third
  // brings the count to 3, which leaves it unarmed and changes the message.
  for (int loss = 1; loss <= 3; ++loss) {
    SCOPED_TRACE(loss);
    auto d = h.beginDisplay("S", "Sender");
    h.advance(20);
    d->end("weg");
    EXPECT_EQ(message(), loss < 3 ? interrupted : again);
    EXPECT_EQ(h->resumeArmed(), loss < 3);
  }
}

TEST_F(SessionManagementTest, FiveQuickFailuresPauseTheAutomaticConnections) {
  const auto paused =
      L("Die Verbindung zu %1$@ bricht immer wieder ab. Automatisches Verbinden ist pausiert. Bitte "
        "Orvelline auf "
        "%1$@ auf die neueste Version bringen und neu starten.",
        "Alpha");
  // Each session ends with no time passed, so all five are quick and in a row.
  for (int loss = 1; loss <= 5; ++loss) h.beginSource("A", "Alpha")->end("weg");
  EXPECT_EQ(h->quickFailures(), 5);
  // The text about the pause takes the place of the reason "weg", which a single loss would show.
  EXPECT_EQ(message(), paused);
}

TEST_F(SessionManagementTest, AStartFailureEndsTheSessionAtOnce) {
  // The fake fails with this text while it is being started, so the session is already gone when
  // beginSource returns.
  h.sessions.failAtStart["A"] = "Das virtuelle Display konnte nicht erstellt werden.";
  auto a = h.beginSource("A", "Alpha");
  EXPECT_TRUE(h->sessions.get().empty());
  EXPECT_TRUE(h->sourceOrder().empty());
  EXPECT_EQ(message(), "Das virtuelle Display konnte nicht erstellt werden.");
  EXPECT_EQ(h.txt().at("sb"), "0");
}

TEST_F(SessionManagementTest, DisconnectingOneOfTwoReceivers) {
  h.settings.lastPeerIDs.set({"A", "B"});
  auto a = h.beginSource("A", "Alpha");
  auto b = h.beginSource("B", "Beta");
  h.advance(5);
  a->end("weg");  // a quick failure, then the user's choice resets it
  a = h.beginSource("A", "Alpha");
  // B still runs, so this is not the end of everything: userDisconnected stays false and only A's
  // id is forgotten, which keeps the automatic reconnect from bringing A back.
  h->disconnect("A");
  EXPECT_EQ(h->quickFailures(), 0);
  EXPECT_EQ(a->sentCount<control::UserStop>(), 1);
  EXPECT_TRUE(std::holds_alternative<control::UserStop>(a->sent.back()));
  EXPECT_TRUE(a->stopped);
  EXPECT_EQ(h.settings.lastPeerIDs.get(), std::vector<std::string>{"B"});
  EXPECT_FALSE(h->userDisconnected());
  EXPECT_FALSE(b->stopped);
  EXPECT_TRUE(b->isAudioSession());
  EXPECT_EQ(h.txt().at("sb"), "1");
}

TEST_F(SessionManagementTest, DisconnectingTheOnlySessionEndsAll) {
  struct Case {
    const char* name;
    std::optional<std::string> id;
    bool display;
  };
  for (const Case& c : {Case{"the receiver's id", "P", false}, Case{"no id", std::nullopt, false},
                        Case{"the sender's id", "P", true}}) {
    SCOPED_TRACE(c.name);
    AppHarness fresh;
    fresh.start();
    fresh.settings.lastPeerIDs.set({"P"});
    std::vector<model::Control> sent;
    if (c.display) {
      auto d = fresh.beginDisplay("P", "Peer");
      fresh->disconnect(c.id);
      EXPECT_TRUE(d->stopped);
      // Copied out because the session pointer ends with this block, while the check of what was
      // sent is shared by both roles.
      sent = d->sent;
      EXPECT_EQ(fresh.settings.resumePeerID.get(), "");
    } else {
      auto s = fresh.beginSource("P", "Peer");
      fresh->disconnect(c.id);
      EXPECT_TRUE(s->stopped);
      sent = s->sent;
    }
    EXPECT_EQ(sent, (std::vector<model::Control>{control::UserStop{}}));
    EXPECT_TRUE(fresh->userDisconnected());
    EXPECT_TRUE(fresh->sessions.get().empty());
    // Unlike a receiver ended while another runs, the only one keeps its place on the list. Here
    // userDisconnected is what holds the automatic reconnect back.
    EXPECT_EQ(fresh.settings.lastPeerIDs.get(), std::vector<std::string>{"P"});
    EXPECT_EQ(fresh.txt().at("busy"), "0");
  }
}

TEST_F(SessionManagementTest, AStaleIdEndsNothing) {
  // A menu opened while B still ran passes B's id after B ended: A goes on.
  h.settings.lastPeerIDs.set({"A", "B"});
  auto a = h.beginSource("A", "Alpha");
  h.beginSource("B", "Beta")->end();  // a quick failure, to be reset
  ASSERT_EQ(h->quickFailures(), 1);

  // A is the only session left, but the id names B, so this must not be taken for ending the only
  // session. It still forgets B and resets the count.
  h->disconnect("B");
  EXPECT_FALSE(a->stopped);
  EXPECT_TRUE(a->sent.empty());
  EXPECT_TRUE(h->isConnected("A"));
  EXPECT_FALSE(h->userDisconnected());
  EXPECT_EQ(h.settings.lastPeerIDs.get(), std::vector<std::string>{"A"});
  EXPECT_EQ(h->quickFailures(), 0);
}

TEST_F(SessionManagementTest, TheEndOfAStoppedOrReplacedSessionIsNotHeard) {
  auto old = h.beginSource("A", "Alpha");
  auto other = h.beginSource("B", "Beta");
  h->disconnect("A");
  old->end();  // the close after the stop
  // Had the end been heard, a text about the lost connection would stand here.
  EXPECT_EQ(message(), std::nullopt);

  // The same computer again: the first session's late end must not end the second.
  auto first = h.beginSource("C", "Gamma");
  h.run();
  // What the connection roads do when the same computer connects again.
  h->disconnect("C");
  auto second = h.beginSource("C", "Gamma");
  // Both sessions have the id C, so an end matched by the id alone would take the second one down.
  first->end("weg");
  EXPECT_TRUE(h->isConnected("C"));
  EXPECT_EQ(message(), std::nullopt);
  EXPECT_EQ(h->quickFailures(), 0);
  // The running session's own end is still heard, so the silence before was not for want of
  // listening.
  second->end("weg");
  EXPECT_FALSE(h->isConnected("C"));
  EXPECT_EQ(message(), "weg");
}

// The last value is set at 19 × 2 = 38 ms. Nothing may go out in the 49 ms after it, and 2 ms more
// pass the 50 ms. Each value has to restart the wait: counted from the first one, a message would
// leave at 50 ms, well before the check at 87 ms.
TEST_F(SessionManagementTest, ASliderBurstSendsOneLevelFiftyMillisecondsAfterTheLast) {
  auto a = h.beginSource("A", "Alpha");
  auto b = h.beginSource("B", "Beta");
  for (int i = 1; i <= 20; ++i) {
    if (i > 1) h.advance(0.002);  // 20 values within 40 ms
    h->setRemoteBrightness("A", static_cast<float>(i) / 20);
  }
  EXPECT_EQ(info("A").remoteBrightness, 1.0F);  // the panel shows every value at once
  h->setRemoteVolume("B", 0.3F);
  h.advance(0.049);
  EXPECT_TRUE(a->sent.empty());
  EXPECT_TRUE(b->sent.empty());
  h.advance(0.002);
  EXPECT_EQ(a->sent, (std::vector<model::Control>{control::SetBrightness{1.0F}}));
  // Separately for each receiver.
  EXPECT_EQ(b->sent, (std::vector<model::Control>{control::SetVolume{0.3F}}));
  // The values in between are dropped, not queued: nothing follows later.
  h.advance(1);
  EXPECT_EQ(a->sent.size(), 1u);
}

TEST_F(SessionManagementTest, APendingLevelIsDroppedWithItsSession) {
  auto a = h.beginSource("A", "Alpha");
  h.beginSource("B", "Beta");
  h->setRemoteVolume("A", 0.7F);
  // No time has passed since the level was set, so it is still waiting. Without the drop it would
  // go to a session that was already told of the user's stop.
  h->disconnect("A");
  h.advance(1);
  EXPECT_EQ(a->sentCount<control::SetVolume>(), 0);
}

TEST_F(SessionManagementTest, UnpairingForgetsThePeerEverywhere) {
  const auto key = test::filledKey(7);
  h.trust.add(base::ByteView(key.data(), key.size()), test::card("S", "Sender"));
  h.settings.lastPeerIDs.set({"S", "X"});
  auto d = h.beginDisplay("S", "Sender");
  // Ends the running session as the user's own disconnect would, with UserStop first, and also
  // removes the trust, the place on the reconnect list and the resume id. X stays on the list.
  h->unpair("S");
  EXPECT_TRUE(d->stopped);
  EXPECT_EQ(d->sentCount<control::UserStop>(), 1);
  EXPECT_FALSE(h.trust.knows("S"));
  EXPECT_EQ(h.settings.lastPeerIDs.get(), std::vector<std::string>{"X"});
  EXPECT_EQ(h.settings.resumePeerID.get(), "");
}

}  // namespace
}  // namespace orv::app
