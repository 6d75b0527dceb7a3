// The outgoing road: the refusals of connect, the start of an attempt, the greeting over the
// dialled connection (trust, hello, the answer and its time-out, the pairing the peer asks
// for) and every way an attempt ends.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppState.h"
#include "link/internal/PairingCode.h"
#include "services/Loc.h"
#include "support/app/RoadsFixture.h"

namespace orv::app {
namespace {

using services::L;
using test::controlsOf;
using test::FakeLink;
namespace control = model::control;

// Tests that follow one attempt work on the shared harness h and its helpers. The table tests
// build a harness for each case and complete the dial by hand, so that they can choose the key of
// the connection.
class OutgoingConnectionTest : public test::RoadsFixture {
 protected:
  // The peer's gate asks for a pairing: a pairStart with a commitment to nonce 0x42.
  static control::PairStart pairStart() {
    // The commitment covers the channel binding and the nonce together. A test that goes on with
    // the pairing must therefore reveal this same nonce, 0x42 in each byte, or it won't match.
    const link::Pairing::Nonce nonce = filled(0x42);
    const auto commit = link::internal::pairingCommitment(test::filledBinding(9), nonce);
    return control::PairStart{base::Bytes(commit.begin(), commit.end())};
  }
  static link::Pairing::Nonce filled(std::uint8_t value) {
    link::Pairing::Nonce n;
    n.fill(value);
    return n;
  }
  // The default levels differ from each other, so a session that swapped brightness and volume
  // would be noticed.
  static control::Accept acceptFrom(const link::DiscoveredPeer& p, float brightness = 0.7F,
                                    float volume = 0.2F) {
    return control::Accept{test::card(p.id, p.name), brightness, volume};
  }

  const link::DiscoveredPeer b = peer("B-1", "Büro");
  const link::DiscoveredPeer c = peer("C-1", "Küche");
};

TEST_F(OutgoingConnectionTest, ConnectRefusesInItsOrder) {
  // This peer differs from the others in its encryption flag, so its refusal can't come from a
  // running session.
  link::DiscoveredPeer old = peer("O-1", "Alt");
  old.encrypted = false;
  struct Case {
    const char* name;
    int sources;   // running sending sessions (ids S0, S1, ...)
    bool display;  // a displaying session runs (with D-1)
    bool pull;
    link::DiscoveredPeer target;
    std::optional<std::string> message;  // nothing: silent
  };
  const std::string oneAtATime =
      L("Bitte zuerst die laufende Verbindung trennen – dieser Mac kann nicht gleichzeitig senden und "
        "anzeigen.");
  // The first case aims at S0, the id of the source already running, and expects silence: a click
  // on a connected peer is no error. The other cases aim at a different peer and expect a text.
  // Three running sources make the new one the fourth, and the limit of 3 appears in the message.
  const std::vector<Case> cases = {
      {"a session with that peer", 1, false, false, peer("S0", "S"), std::nullopt},
      {"showing while sending", 1, false, true, b, oneAtATime},
      {"showing while showing", 0, true, true, b, oneAtATime},
      {"sending while showing", 0, true, false, b,
       L("Dieser Mac zeigt gerade einen anderen Bildschirm an. Bitte zuerst trennen.")},
      {"a fourth receiver", 3, false, false, b,
       L("Es können höchstens %d Macs gleichzeitig als Bildschirm genutzt werden.", 3)},
      {"an unencrypted peer", 0, false, false, old,
       L("Auf %@ läuft eine ältere Version ohne Verschlüsselung. Bitte aktualisiere Orvelline dort.", "Alt")},
      {"an unencrypted peer, shown", 0, false, true, old,
       L("Auf %@ läuft eine ältere Version ohne Verschlüsselung. Bitte aktualisiere Orvelline dort.", "Alt")},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    test::AppHarness fresh;
    fresh.start();
    for (int i = 0; i < k.sources; ++i) fresh.beginSource("S" + std::to_string(i), "S");
    if (k.display) fresh.beginDisplay("D-1", "Daheim");
    // Starting the sessions may have set a message. With it cleared, an empty message after the
    // click proves that the refusal was silent.
    fresh->message.set(std::nullopt);
    // showHere asks for the peer's picture (pull), sendScreen offers this computer's own (push).
    if (k.pull) {
      fresh->showHere(k.target);
    } else {
      fresh->sendScreen(k.target);
    }
    fresh.run();
    // A refusal comes before the attempt starts: nothing is dialled and no peer is marked as
    // connecting.
    EXPECT_TRUE(fresh.discovery->dials.empty());
    EXPECT_FALSE(fresh->connectingPeerID.get());
    EXPECT_EQ(fresh->message.get(), k.message);
  }
}

TEST_F(OutgoingConnectionTest, AnAttemptStartsFreshAndASecondClickDoesNothing) {
  // Everything a new attempt must reset is set first: an old message and the mark that the user
  // disconnected. Without these the checks after the click would pass on a fresh harness anyway.
  h->message.set("alt");
  h.settings.lastPeerIDs.set({"X"});
  h->disconnect(std::nullopt);  // the user ended everything
  ASSERT_TRUE(h->userDisconnected());
  h.clearLog();

  h->sendScreen(b);
  ASSERT_EQ(dials(), 1u);
  EXPECT_EQ(dialled(0).id, "B-1");
  EXPECT_EQ(h->connectingPeerID.get(), "B-1");
  EXPECT_FALSE(h->message.get());
  EXPECT_FALSE(h->userDisconnected());
  EXPECT_TRUE(
      logged("Verbinde mit Büro (push), Wege: [\"en0\"], dortige Version: 0.1.0 (7), laufende Displays: 0"));

  // Another click while it runs, on any card and in any direction, changes nothing.
  h->sendScreen(c);
  // The running attempt is to B-1 as a push. These clicks cover another peer in both directions
  // and the same peer in the other one, and none may dial, change the target or show a message.
  h->showHere(c);
  h->showHere(b);
  EXPECT_EQ(dials(), 1u);
  EXPECT_EQ(h->connectingPeerID.get(), "B-1");
  EXPECT_FALSE(h->message.get());
}

TEST_F(OutgoingConnectionTest, TheInterfacesAreListedAsTheyWereSeen) {
  link::DiscoveredPeer none = peer("N-1", "Nirgends");
  none.interfaces.clear();
  h->showHere(none);
  EXPECT_TRUE(
      logged("Verbinde mit Nirgends (pull), Wege: [], dortige Version: 0.1.0 (7), laufende Displays: 0"));
  // The first attempt must end here, since a click during a running attempt is ignored and the
  // second log line would never appear.
  fail(0);
  link::DiscoveredPeer two = peer("T-1", "Zwei");
  platform::NetworkInterface wlan;
  wlan.name = "wlan0";
  // The helper's peer already has en0, so the added interface comes second and the log must keep
  // that order.
  two.interfaces.push_back(wlan);
  // The running source is what makes the logged count of displays 1; the receiver being dialled
  // isn't counted yet.
  h.beginSource("S0", "S");
  h->sendScreen(two);
  EXPECT_TRUE(
      logged("Verbinde mit Zwei (push), Wege: [\"en0\", \"wlan0\"], dortige Version: 0.1.0 (7), laufende "
             "Displays: 1"));
}

TEST_F(OutgoingConnectionTest, ATrustedPeerIsGreetedAndItsAcceptBeginsTheSession) {
  trustPeer(b);
  h->sendScreen(b);
  // The connection becomes authorised because its key is already trusted for B-1, so the hello can
  // say that the peer is known and no pairing is needed.
  auto conn = answer(0);
  EXPECT_TRUE(conn->authorized());
  const auto hello = conn->sentOf<control::Hello>();
  ASSERT_EQ(hello.size(), 1u);
  EXPECT_EQ(hello[0].info, h->me());
  EXPECT_EQ(hello[0].intent, model::Intent::push);
  EXPECT_TRUE(hello[0].known);

  // The accept turns the attempt into a session: the connecting mark is cleared, the session takes
  // over this same connection, and the accept's levels become the remote ones.
  receive(*conn, acceptFrom(b, 0.7F, 0.2F));
  EXPECT_FALSE(h->connectingPeerID.get());
  auto s = h.sessions.source("B-1");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->conn, conn);
  EXPECT_TRUE(s->started);
  ASSERT_EQ(h->sessions.get().size(), 1u);
  EXPECT_EQ(h->sessions.get()[0].remoteBrightness, 0.7F);
  EXPECT_EQ(h->sessions.get()[0].remoteVolume, 0.2F);
  // The receiver is remembered once it has accepted, both in the list and as the last peer with
  // its name.
  EXPECT_EQ(h.settings.lastPeerIDs.get(), std::vector<std::string>{"B-1"});
  EXPECT_EQ(h.settings.lastPeerID.get(), "B-1");
  EXPECT_EQ(h.settings.lastPeerName.get(), "Büro");
  EXPECT_FALSE(h->message.get());

  // What the peer sends right after its accept, and its time-out, reach nothing.
  receive(*conn, control::Reject{"zu spät"});
  h.advance(AppState::kAnswerTimeoutSeconds);
  EXPECT_FALSE(h->message.get());
  EXPECT_EQ(h->sessions.get().size(), 1u);

  // A second receiver is added to the remembered ones.
  trustPeer(c);
  h->sendScreen(c);
  // Dials are numbered from 0 across the whole test, so the second attempt is answered with index
  // 1.
  receive(*answer(1), acceptFrom(c));
  // B-1 is still running when C-1 accepts, so the list grows. With nothing running it would be
  // replaced, as the next test shows.
  EXPECT_EQ(h.settings.lastPeerIDs.get(), (std::vector<std::string>{"B-1", "C-1"}));
  EXPECT_EQ(h.settings.lastPeerName.get(), "Küche");
  EXPECT_EQ(h->sourceOrder(), (std::vector<std::string>{"B-1", "C-1"}));
}

TEST_F(OutgoingConnectionTest, AManualSendWithNothingRunningRemembersOnlyThatReceiver) {
  // X and Y are remembered from earlier but have no session. The accepted send drops both and
  // leaves B-1 alone.
  h.settings.lastPeerIDs.set({"X", "Y"});
  trustPeer(b);
  h->sendScreen(b);
  receive(*answer(0), acceptFrom(b));
  EXPECT_EQ(h.settings.lastPeerIDs.get(), std::vector<std::string>{"B-1"});
}

TEST_F(OutgoingConnectionTest, ShowingHereBeginsADisplayingSession) {
  trustPeer(b);
  h->showHere(b);
  auto conn = answer(0);
  EXPECT_EQ(conn->sentOf<control::Hello>().at(0).intent, model::Intent::pull);
  // A peer that sends its picture accepts with levels of 0, the same form this computer uses when
  // it is asked for its own.
  receive(*conn, acceptFrom(b, 0, 0));
  auto d = h.sessions.display("B-1");
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->started);
  // Showing here stores the peer for resuming and leaves the list of receivers empty, because that
  // list is for peers this computer sends to.
  EXPECT_EQ(h.settings.resumePeerID.get(), "B-1");
  EXPECT_TRUE(h.settings.lastPeerIDs.get().empty());
}

TEST_F(OutgoingConnectionTest, AnAcceptIsTakenOnlyFromTheDialledPeerOverATrustedKey) {
  // Each case breaks one condition and satisfies the other, so both checks on an accept are tested
  // separately.
  struct Case {
    const char* name;
    std::string cardID;  // the id of the accept's card
    bool trustedKey;     // the connection's key is trusted for B-1
    bool alsoTrustCard;  // the card's id is trusted for the same key too
  };
  const std::vector<Case> cases = {
      {"an untrusted key", "B-1", false, false},
      // A trust file edited by hand that holds the same key for two ids.
      {"another computer's card", "C-1", true, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    test::AppHarness fresh;
    fresh.start();
    fresh.trust.add(keyOf("B-1"), test::card("B-1", "Büro"));
    // With the key trusted for C-1 as well, a look-up of key and card id succeeds. Just the
    // comparison with the dialled id B-1 can then turn the accept down.
    if (k.alsoTrustCard) fresh.trust.add(keyOf("B-1"), test::card("C-1", "Küche"));
    fresh->sendScreen(b);
    // In the first case the key belongs to neither id, although the card names the right peer.
    auto conn = std::make_shared<FakeLink>(test::filledBinding(9), k.trustedKey ? keyOf("B-1") : keyOf("Z"));
    fresh.discovery->completeDial(0, conn);
    fresh.run();
    // With the link marked as authorised, an accept can't be turned down merely for lacking that
    // mark. Trust in the key has to be checked again when the accept arrives.
    conn->setAuthorized(true);  // as if a pairing had succeeded
    conn->receive(control::Accept{test::card(k.cardID, "Wer"), 0.5F, 0.5F});
    fresh.run();
    EXPECT_EQ(conn->closes, 1);
    EXPECT_TRUE(fresh->sessions.get().empty());
    // The accept is turned down before a session object is made, not made and then removed.
    EXPECT_EQ(fresh.sessions.made(), 0);
    // The close that follows ends the attempt.
    EXPECT_EQ(fresh->connectingPeerID.get(), "B-1");
    // Closing the link and ending the attempt are two steps. Until the link reports its end, the
    // peer stays marked as connecting; afterwards the user reads that the peer ended the
    // connection.
    conn->end();
    fresh.run();
    EXPECT_FALSE(fresh->connectingPeerID.get());
    EXPECT_EQ(fresh->message.get(), L("%@ hat die Verbindung beendet.", "Büro"));
  }
}

TEST_F(OutgoingConnectionTest, NoAnswerWithinEightSecondsEndsTheAttempt) {
  trustPeer(b);
  h->sendScreen(b);
  auto conn = answer(0);
  // Stops a hundredth of a second early, at 7.99 of 8 seconds, where the attempt must still be
  // alive. The next advance reaches the limit exactly.
  h.advance(AppState::kAnswerTimeoutSeconds - 0.01);
  EXPECT_EQ(h->connectingPeerID.get(), "B-1");
  EXPECT_EQ(conn->closes, 0);
  h.advance(0.01);
  EXPECT_FALSE(h->connectingPeerID.get());
  EXPECT_EQ(h->message.get(), L("%@ antwortet nicht.", "Büro"));
  EXPECT_EQ(conn->closes, 1);
  // The close that follows says nothing more.
  end(*conn);
  EXPECT_EQ(h->message.get(), L("%@ antwortet nicht.", "Büro"));
}

TEST_F(OutgoingConnectionTest, APairingSuspendsTheAnswerTimeOutAndEndsAtItsOwn) {
  h->sendScreen(b);
  // The hello goes out even without trust, with its known flag false; the peer answers by asking
  // for a pairing.
  auto conn = answer(0, keyOf("B-1"));  // not trusted yet
  EXPECT_FALSE(conn->authorized());
  EXPECT_FALSE(conn->sentOf<control::Hello>().at(0).known);
  // Five of the eight seconds pass before the pairing starts. The next advance brings the total to
  // 13, so a timer that had kept running would have ended the attempt by then.
  h.advance(5);
  receive(*conn, pairStart());
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_FALSE(windows[0]->incoming);
  EXPECT_EQ(windows[0]->pairing->peer().id, "B-1");
  EXPECT_EQ(h->pairingWindow(), windows[0]);
  // This side sends its nonce at once on receiving the commitment, before the user has confirmed
  // anything.
  EXPECT_EQ(conn->sentOf<control::PairNonce>().size(), 1u);  // the pairing answered

  h.advance(AppState::kAnswerTimeoutSeconds);
  EXPECT_EQ(h->connectingPeerID.get(), "B-1");
  EXPECT_FALSE(h->message.get());
  EXPECT_EQ(conn->closes, 0);

  // The pairing has already run for eight seconds, so a further full time-out surely passes its
  // limit. It ends the window, the link and the attempt together, with the pairing's own text.
  h.advance(link::Pairing::kTimeout);
  EXPECT_FALSE(h->connectingPeerID.get());
  EXPECT_EQ(h->message.get(), L("Die Kopplung mit %@ wurde nicht abgeschlossen.", "Büro"));
  EXPECT_EQ(windows[0]->closes, 1);
  EXPECT_FALSE(h->pairingWindow());
  EXPECT_EQ(conn->closes, 1);
}

TEST_F(OutgoingConnectionTest, APairingThatSucceedsWaitsForThePeersAnswer) {
  h->sendScreen(b);
  auto conn = answer(0, keyOf("B-1"));
  receive(*conn, pairStart());
  // The revealed nonce has to be the one behind the commitment of pairStart, or the pairing could
  // not go on to a code.
  const link::Pairing::Nonce theirs = filled(0x42);
  receive(*conn, control::PairReveal{base::Bytes(theirs.begin(), theirs.end())});
  auto pairing = windows.at(0)->pairing;
  // The code exists once the peer's nonce is revealed. Confirming needs it, hence the fatal check
  // first.
  ASSERT_TRUE(pairing->code());
  // Both sides have to confirm, here first this user and then the peer. After that the key is
  // trusted for B-1, the link is authorised and the window closes.
  pairing->confirm();
  receive(*conn, control::PairConfirm{});
  EXPECT_TRUE(pairing->finished());
  EXPECT_TRUE(h.trust.isTrusted(std::optional(keyOf("B-1")), "B-1"));
  EXPECT_TRUE(conn->authorized());
  EXPECT_EQ(windows[0]->closes, 1);
  // A finished pairing is not yet an answer to the hello. The attempt goes on until the peer's
  // accept or reject arrives.
  EXPECT_EQ(h->connectingPeerID.get(), "B-1");

  receive(*conn, acceptFrom(b));
  EXPECT_TRUE(h.sessions.source("B-1"));
  EXPECT_FALSE(h->connectingPeerID.get());
}

TEST_F(OutgoingConnectionTest, ARefusalIsShownAsThePeerWroteItAndCutTo400Characters) {
  struct Case {
    const char* name;
    std::string reason;
    std::string shown;
  };
  std::string long401;
  // Each character is an e with a combining accent, so 401 of them are 802 scalars. A cut counting
  // scalars would leave 200 letters, and one counting bytes could split an accent; the expected
  // result is 400 whole characters.
  for (int i = 0; i < 401; ++i) long401 += "e\u0301";  // 401 characters of two scalars each
  std::string long400;
  for (int i = 0; i < 400; ++i) long400 += "e\u0301";
  // The last two cases sit on either side of the limit: 401 loses one character, 400 stays as it
  // is. The reason is shown without an added prefix or ellipsis.
  const std::vector<Case> cases = {
      {"a short one", "Büro ist nicht als Display freigegeben.", "Büro ist nicht als Display freigegeben."},
      {"401 characters", long401, long400},
      {"400 characters", long400, long400},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    test::AppHarness fresh;
    fresh.start();
    fresh.trust.add(keyOf("B-1"), test::card("B-1", "Büro"));
    fresh->sendScreen(b);
    auto conn = std::make_shared<FakeLink>(test::filledBinding(9), keyOf("B-1"));
    fresh.discovery->completeDial(0, conn);
    fresh.run();
    // The trusted key means that no pairing comes between, so the reject is the direct answer to
    // the hello. It sets the message, ends the attempt and closes the link once.
    conn->receive(control::Reject{k.reason});
    fresh.run();
    EXPECT_EQ(fresh->message.get(), k.shown);
    EXPECT_FALSE(fresh->connectingPeerID.get());
    EXPECT_EQ(conn->closes, 1);
  }
}

TEST_F(OutgoingConnectionTest, ARefusalDuringThePairingEndsThePairingToo) {
  h->sendScreen(b);
  auto conn = answer(0, keyOf("B-1"));
  receive(*conn, pairStart());
  auto pairing = windows.at(0)->pairing;
  // The pairing must still be open here, otherwise the check after the reject would prove nothing.
  ASSERT_FALSE(pairing->finished());

  receive(*conn, control::Reject{"Büro hat die Kopplung abgelehnt."});
  // A pairing counts as finished after a failure too, so this alone doesn't mean success. The
  // missing trust entry at the end tells the two apart.
  EXPECT_TRUE(pairing->finished());
  EXPECT_EQ(windows[0]->closes, 1);
  EXPECT_FALSE(h->pairingWindow());
  EXPECT_EQ(h->message.get(), "Büro hat die Kopplung abgelehnt.");
  EXPECT_FALSE(h->connectingPeerID.get());
  EXPECT_EQ(conn->closes, 1);
  // Nothing is left to fire: neither the pairing's time-out nor the answer's.
  h.advance(link::Pairing::kTimeout + 1);
  EXPECT_EQ(h->message.get(), "Büro hat die Kopplung abgelehnt.");
  EXPECT_FALSE(h.trust.knows("B-1"));
}

TEST_F(OutgoingConnectionTest, TheConnectionClosingEndsTheAttemptAndItsPairing) {
  h->sendScreen(b);
  auto conn = answer(0, keyOf("B-1"));
  receive(*conn, pairStart());
  auto pairing = windows.at(0)->pairing;
  // The peer hangs up without a reject. The attempt has to end the pairing as well, or its window
  // would stay open over a dead link, and the message is the general one because no reason was
  // given.
  end(*conn);
  EXPECT_TRUE(pairing->finished());
  EXPECT_EQ(windows[0]->closes, 1);
  EXPECT_FALSE(h->connectingPeerID.get());
  EXPECT_EQ(h->message.get(), L("%@ hat die Verbindung beendet.", "Büro"));
}

TEST_F(OutgoingConnectionTest, AFailedDialSaysWhy) {
  h->sendScreen(b);
  fail(0, base::makeError(base::Errc::timedOut, "Zeitüberschreitung"));
  EXPECT_FALSE(h->connectingPeerID.get());
  // The second placeholder takes the optional reason, with its leading space and brackets. A dial
  // that fails without an error fills it with an empty string, so the sentence closes up without a
  // gap.
  const std::string hint =
      "Keine Verbindung zu %@ möglich%@. Läuft Orvelline dort in der neuesten Version? Unter macOS 15+ muss "
      "außerdem „Lokales Netzwerk“ für Orvelline erlaubt sein (Systemeinstellungen → Datenschutz & "
      "Sicherheit "
      "→ Lokales Netzwerk).";
  EXPECT_EQ(h->message.get(), L(hint, "Büro", " (Zeitüberschreitung)"));
  // The failed attempt has cleared the connecting mark, so a new click is accepted at once, and in
  // the other direction too.
  h->showHere(c);
  fail(1);
  EXPECT_EQ(h->message.get(), L(hint, "Küche", ""));
}

TEST_F(OutgoingConnectionTest, SendingAsksForTheScreenAndTheKeyboardPermissions) {
  const std::string screenText =
      L("Bitte erlaube Orvelline die Bildschirmaufnahme (Systemeinstellungen → Datenschutz & Sicherheit) und "
        "starte die App danach neu.");
  const std::string keyboardText =
      L("Damit Maus und Tastatur des %@ diesen Mac steuern können, braucht Orvelline die Erlaubnis "
        "„Bedienungshilfen“: Systemeinstellungen → Datenschutz & Sicherheit → Bedienungshilfen → Orvelline "
        "einschalten. Steht Orvelline dort schon, einmal mit „–“ entfernen und neu hinzufügen (nach jedem "
        "Update "
        "nötig, solange die App nicht signiert ist).",
        "iMac");
  // Missing screen recording stops the send before the dial. The user sees the text and the system
  // is asked for that permission alone.
  h.sim.permissions->setScreenRecording(false);
  h->sendScreen(b);
  EXPECT_EQ(dials(), 0u);
  EXPECT_EQ(h->message.get(), screenText);
  EXPECT_EQ(h.sim.permissions->trace.take(), std::vector<std::string>{"request screen"});

  h.sim.permissions->setScreenRecording(true);
  // Missing accessibility is milder: it is requested and its text shown, but the dial still goes
  // out, since sending a picture works without remote control.
  h.sim.permissions->setAccessibility(false);
  h->sendScreen(b);
  EXPECT_EQ(dials(), 1u);
  EXPECT_EQ(h->message.get(), keyboardText);
  EXPECT_EQ(h.sim.permissions->trace.take(), std::vector<std::string>{"request accessibility"});

  // The keyboard text also replaces a refusal of connect.
  link::DiscoveredPeer old = peer("O-1", "Alt");
  old.encrypted = false;
  // Ends the running attempt, so the next click reaches the refusals of connect instead of being
  // ignored.
  fail(0);
  h->sendScreen(old);
  // The count stays at 1, which shows that the unencrypted peer was refused. The message is
  // nevertheless the keyboard text, so that text is set after connect has returned.
  EXPECT_EQ(dials(), 1u);
  EXPECT_EQ(h->message.get(), keyboardText);
}

}  // namespace
}  // namespace orv::app
