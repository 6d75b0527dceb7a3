// The policy for requests other computers make: the refusal asked before a pairing, the
// decision on an authorised hello with its accept, and the same computer connecting again.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "services/Loc.h"
#include "services/SystemControl.h"
#include "support/app/RoadsFixture.h"

namespace orv::app {
namespace {

using test::AppHarness;
using test::FakeLink;
namespace control = model::control;

// The refusal texts name this computer, so the expected strings are built with this constant. It
// must equal the name the harness gives this computer.
const std::string kMe = "Annas Mac";

// How this computer is when the request arrives.
struct Before {
  // The defaults describe an idle computer that allows either direction, so a case lists just what
  // it changes. Sources get the ids S0, S1 and so on.
  int sources = 0;
  bool display = false;
  bool dialling = false;
  bool visible = true;
  bool remoteStart = true;
  bool screenRecording = true;
};

class IncomingPolicyTest : public test::RoadsFixture {
 protected:
  static void prepare(AppHarness& at, const Before& before) {
    for (int i = 0; i < before.sources; ++i) at.beginSource("S" + std::to_string(i), "S");
    if (before.display) at.beginDisplay("D-1", "Daheim");
    // The dial is left unanswered, so the attempt is still running when the request arrives.
    if (before.dialling) at->showHere(peer("C-1", "Küche"));
    at.settings.visibleAsDisplay.set(before.visible);
    at.settings.allowRemoteStart.set(before.remoteStart);
    at.sim.permissions->setScreenRecording(before.screenRecording);
    at.run();
  }
  // P-1 connects and says hello; `known` with its key trusted here.
  static std::shared_ptr<FakeLink> request(AppHarness& at, model::Intent intent, bool trusted) {
    // One flag sets both sides: the key is trusted here before the connection arrives, and the
    // hello below says that the peer knows this computer too.
    if (trusted) at.trust.add(keyOf("P-1"), test::card("P-1", "Praxis"));
    auto conn = std::make_shared<FakeLink>(test::filledBinding(3), keyOf("P-1"));
    at.discovery->deliverIncoming(conn);
    // The connection is handed over and the queue run before the hello comes in, so the app has
    // taken the link by the time it receives anything on it.
    at.run();
    conn->receive(control::Hello{test::card("P-1", "Praxis"), intent, trusted});
    at.run();
    return conn;
  }
  // Returns the first reject's reason, or nothing if none was sent. A reject must also have closed
  // the link exactly once. That check is an EXPECT because a fatal assertion can't stand in a
  // function that returns a value.
  static std::optional<std::string> refusal(const FakeLink& conn) {
    const auto rejects = conn.sentOf<control::Reject>();
    if (rejects.empty()) return std::nullopt;
    EXPECT_EQ(conn.closes, 1);
    return rejects.front().reason;
  }
  // The mark goes ahead of the readable sentence, so a reject carrying the bare sentence would not
  // match.
  static std::string busy() {
    return std::string(AppState::kBusyMark) +
           services::wireText("%@ ist gerade mit einem anderen Mac verbunden.", kMe);
  }
};

TEST_F(IncomingPolicyTest, ARequestIsRefusedByTheFirstRuleThatAppliesOrPairs) {
  // The refusals go to the peer in German, whatever language this computer shows.
  orv::test::ScopedLanguage english(model::AppLanguage::en);
  const model::Intent push = model::Intent::push;
  const model::Intent pull = model::Intent::pull;
  const bool untrusted = false;
  const bool trusted = true;
  // Each case gets its own harness, so sessions, trust and settings left by one case can't decide
  // the next.
  struct Case {
    const char* name;
    Before before;
    model::Intent intent;
    bool trusted;                        // the peer's key is trusted here (and it knows ours)
    std::optional<std::string> refusal;  // nothing: the pairing starts
  };
  // The two halves can answer the same situation differently. With a display running, a pull from
  // an untrusted peer gets the general busy text, while a trusted one is told that another screen
  // is being shown. The count works alike: two running sources let a third pull go on to pairing,
  // three refuse the fourth. With both switches off, push reports the display switch and pull the
  // remote start, so each direction is judged by its own setting.
  const std::vector<Case> cases = {
      // Asked before a pairing could start.
      {"while dialling out", {.dialling = true}, pull, untrusted, busy()},
      {"sending here while this one sends", {.sources = 1}, push, untrusted, busy()},
      {"sending here while this one shows", {.display = true}, push, untrusted, busy()},
      {"asking while this one shows", {.display = true}, pull, untrusted, busy()},
      {"asking a fourth picture", {.sources = 3}, pull, untrusted, busy()},
      {"asking a third picture", {.sources = 2}, pull, untrusted, std::nullopt},
      {"not offered as a display",
       {.visible = false, .remoteStart = false},
       push,
       untrusted,
       services::wireText("%@ ist nicht als Display freigegeben.", kMe)},
      {"no remote start",
       {.visible = false, .remoteStart = false},
       pull,
       untrusted,
       services::wireText("%@ erlaubt keinen Start von einem anderen Mac.", kMe)},
      // The permission is asked only once the request is authorised.
      {"without screen recording", {.screenRecording = false}, pull, untrusted, std::nullopt},
      {"sending here", {}, push, untrusted, std::nullopt},
      // Decided again once authorised.
      {"trusted, while dialling out", {.dialling = true}, push, trusted, busy()},
      {"trusted, asking while this one shows",
       {.display = true},
       pull,
       trusted,
       services::wireText("%@ zeigt gerade einen anderen Bildschirm an.", kMe)},
      {"trusted, asking a fourth picture",
       {.sources = 3},
       pull,
       trusted,
       services::wireText("%@ sendet bereits an %d Macs.", kMe, 3)},
      {"trusted, no remote start",
       {.remoteStart = false},
       pull,
       trusted,
       services::wireText("%@ erlaubt keinen Start von einem anderen Mac.", kMe)},
      {"trusted, without screen recording",
       {.screenRecording = false},
       pull,
       trusted,
       services::wireText("Auf %@ ist die Bildschirmaufnahme noch nicht erlaubt.", kMe)},
      {"trusted, sending here while this one sends", {.sources = 1}, push, trusted, busy()},
      {"trusted, not offered as a display",
       {.visible = false},
       push,
       trusted,
       services::wireText("%@ ist nicht als Display freigegeben.", kMe)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    AppHarness at;
    at.start();
    prepare(at, k.before);
    // Taken after the preparation, because the case itself may have started sessions. The
    // comparison below then shows that the request added or removed none.
    const auto sessionsBefore = at->sessions.get();
    auto conn = request(at, k.intent, k.trusted);
    EXPECT_EQ(refusal(*conn), k.refusal);
    // A refusal is all that is sent; without one the pairing begins.
    EXPECT_EQ(conn->sent.size(), 1u);
    EXPECT_EQ(conn->sentOf<control::PairStart>().size(), k.refusal ? 0u : 1u);
    EXPECT_EQ(at->sessions.get(), sessionsBefore);
    // Starting a pairing creates no session either, so this holds for refused and unrefused cases
    // alike.
    EXPECT_FALSE(at.sessions.source("P-1") || at.sessions.display("P-1"));
    // Trust must be as it was: a pairing that has merely begun stores no key, and a refusal
    // doesn't drop a trusted one.
    EXPECT_EQ(at.trust.knows("P-1"), k.trusted);
  }
}

// Two sources are running already, so this pull becomes the third and last that fits. The accept
// has to be the first message on the link; the session may send more after it.
TEST_F(IncomingPolicyTest, AskedForItsPictureThisComputerAcceptsWithNoLevelsAndSends) {
  h.beginSource("S0", "S");
  h.beginSource("S1", "S");
  auto conn = request(h, model::Intent::pull, true);
  ASSERT_FALSE(conn->sent.empty());
  EXPECT_EQ(conn->sent.front(), model::Control(control::Accept{h->me(), 0, 0}));
  auto s = h.sessions.source("P-1");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->conn, conn);
  // The hello carries no levels, so the new session's entry, last in the list, stands at 0.5 for
  // both until something else is known.
  EXPECT_EQ(h->sessions.get().back().remoteBrightness, 0.5F);
  EXPECT_EQ(h->sessions.get().back().remoteVolume, 0.5F);
  EXPECT_EQ(conn->closes, 0);
}

TEST_F(IncomingPolicyTest, SentAScreenThisComputerAcceptsWithItsLevelsAndShowsIt) {
  services::SystemControl::setBrightness(0.25F);
  services::SystemControl::setVolume(0.75F);
  // The levels are read back after setting them, so the expected accept holds what the control
  // reports and not the constants. Two different values would also reveal brightness and volume
  // being swapped.
  const float brightness = services::SystemControl::brightness();
  const float volume = services::SystemControl::volume();
  auto conn = request(h, model::Intent::push, true);
  ASSERT_FALSE(conn->sent.empty());
  EXPECT_EQ(conn->sent.front(), model::Control(control::Accept{h->me(), brightness, volume}));
  auto d = h.sessions.display("P-1");
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->started);
  // Showing a peer's screen also stores that peer's id in the resume setting.
  EXPECT_EQ(h.settings.resumePeerID.get(), "P-1");
}

TEST_F(IncomingPolicyTest, TheSameComputerConnectingAgainReplacesItsSession) {
  auto first = request(h, model::Intent::push, true);
  auto old = h.sessions.display("P-1");
  ASSERT_TRUE(old);
  // The first connection may have left a message and log lines. Clearing both makes the checks
  // below speak for the second connection alone.
  h->message.set(std::nullopt);
  h.clearLog();

  auto second = request(h, model::Intent::push, true);
  EXPECT_TRUE(old->stopped);
  // The replaced session is stopped without a user stop being sent, since nobody here ended it by
  // hand.
  EXPECT_EQ(old->sentCount<control::UserStop>(), 0);
  // Both sessions go by the id P-1, so a late close of the old link must not take away the new
  // session. Looking it up by id alone would do just that.
  old->end();  // the old connection's close
  h.run();
  auto now = h.sessions.display("P-1");
  ASSERT_TRUE(now);
  EXPECT_NE(now, old);
  EXPECT_EQ(now->conn, second);
  EXPECT_TRUE(now->started);
  EXPECT_EQ(h->sessions.get().size(), 1u);
  // Replacing the session is logged but shows the user nothing, even when the old link closes
  // afterwards.
  EXPECT_FALSE(h->message.get());
  EXPECT_TRUE(logged("Neue Verbindung von Praxis ersetzt die alte"));
}

}  // namespace
}  // namespace orv::app
