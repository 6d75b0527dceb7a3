/*
 * Checks the gate that receives accepted links and decides on a link's hello whether to hand it
 * over, refuse it or start a pairing with a window. The fixture gives the gate a real trust store,
 * a manual main queue that is also its clock, and callbacks that record what the gate asks and
 * hands over. A fake link delivers messages synchronously while the gate acts on the main queue,
 * so the helpers deliver and then run the queue. For whole pairings a Dialler plays the other
 * machine, and pump() carries the messages between the two ends.
 */
#include "link/Incoming.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "link/FakeLink.h"
#include "link/Trust.h"
#include "platform/Facilities.h"
#include "platform/sim/CapturedSystemLog.h"
#include "services/Loc.h"
#include "services/Log.h"
#include "support/TestSupport.h"

namespace orv::link {
namespace {

using test::card;

namespace control = model::control;
using test::FakeLink;
using test::filledBinding;
using test::filledKey;

// Begins with an invisible word joiner (U+2060). The gate gets this text from its callback, and
// the tests expect it back unchanged in a reject.
constexpr const char* kBusy = "\u2060Wohnzimmer ist beschäftigt.";

// Stands for the pairing window: the test confirms or refuses through its pairing, as the
// window's buttons do.
struct FakeWindow final : PairingWindow {
  // Shared, so a test can still press a button after the gate has let go of the pairing.
  std::shared_ptr<Pairing> pairing;
  bool incoming = false;
  // A count and not a flag, so that closing twice would show.
  int closes = 0;
  void close() override { ++closes; }
};

// A machine that dials the gate: its trust store, both ends of its link, and its pairing,
// made when the first pairStart arrives (as the dialling side does).
struct Dialler {
  // Each directory holds a trust store of its own, and with it the identity of this machine.
  explicit Dialler(const std::filesystem::path& dir) : trust(dir) {}
  Trust trust;
  std::shared_ptr<FakeLink> in;   // the gate's end
  std::shared_ptr<FakeLink> out;  // the dialler's end
  // Positions instead of removing messages: each is delivered once, while sent stays complete for
  // later checks.
  std::size_t inDelivered = 0;    // of in->sent, handed to the dialler
  std::size_t outDelivered = 0;   // of out->sent, handed to the gate
  std::shared_ptr<Pairing> pairing;
  // One entry per call of the pairing's completion callback, so a second call would show.
  std::vector<bool> done;
  PublicKey key() const { return trust.identity().publicKey(); }
};

// The gate holds pointers to trust_ and main_, so both are declared before it and outlive it.
// Tests that run a table of cases call SetUp() again for each case.
class IncomingTest : public testing::Test {
 protected:
  test::ScopedFacilities facilities_;  // puts the log back after the test
  void SetUp() override {
    facilities_->systemLog = log_;
    services::Log::setFile(temp_ / "log" / "Orvelline.log");
    // On a repeated SetUp() this replaces the old gate, and with it its running pairing, quiet
    // period and waiting links. trust_, windows_ and handed_ are not reset, so such tests clear
    // what they need.
    gate_ = Incoming::create([] { return std::string(kBusy); },
                             {.trust = &trust_,
                              .queue = &*main_,
                              .clock = &*main_,
                              .makeWindow =
                                  [this](const std::shared_ptr<Pairing>& pairing, bool incoming) {
                                    auto w = std::make_shared<FakeWindow>();
                                    w->pairing = pairing;
                                    w->incoming = incoming;
                                    windows_.push_back(w);
                                    return w;
                                  },
                              .computerName = [] { return std::string("Wohnzimmer"); }});
    // Records each question, so a test can also prove that the owner was not asked. No value lets
    // the request go on.
    gate_->refuse = [this](const model::DeviceInfo& info,
                           model::Intent intent) -> std::optional<std::string> {
      asked_.push_back(info);
      (void)intent;
      return refusal_;
    };
    gate_->onHello = [this](std::shared_ptr<PeerLink> link, const model::DeviceInfo& info,
                            model::Intent intent) {
      handed_.push_back({std::move(link), info, intent});
    };
  }
  void TearDown() override {
    // The gate goes first; whatever it left on the queue then runs while the rest of the fixture
    // still exists.
    gate_.reset();
    (*main_).runPending();
  }

  // Uses the same binding, 0x11, as the dialler's end in dial(), since the two ends of one
  // connection share their binding. The key is the one the gate sees as the peer's.
  std::shared_ptr<FakeLink> connect(PublicKey key = filledKey(1)) {
    auto link = std::make_shared<FakeLink>(filledBinding(0x11), key);
    gate_->accept(link);
    return link;
  }
  // The gate re-posts what it receives to the main queue, so only after running it are the effects
  // visible.
  void say(const std::shared_ptr<FakeLink>& link, const model::Control& message) {
    link->receive(message);
    (*main_).runPending();
  }
  // known is the peer's claim that it trusts this machine; the gate has to weigh it against its
  // own store.
  void hello(const std::shared_ptr<FakeLink>& link, const model::DeviceInfo& info, bool known,
             model::Intent intent = model::Intent::push) {
    say(link, control::Hello{info, intent, known});
  }
  void end(const std::shared_ptr<FakeLink>& link) {
    link->end();
    (*main_).runPending();
  }
  // Keeps the order and any repeats, so comparing with a one-element list also proves that only
  // one reject was sent.
  static std::vector<std::string> rejects(const FakeLink& link) {
    std::vector<std::string> out;
    for (const auto& r : link.sentOf<control::Reject>()) out.push_back(r.reason);
    return out;
  }

  // A dialler whose link the gate has accepted.
  std::unique_ptr<Dialler> dial(const std::string& dir) {
    auto d = std::make_unique<Dialler>(temp_ / dir);
    // The keys are crossed: the dialler's end reports the gate's key, and the gate's end the
    // dialler's.
    d->out = std::make_shared<FakeLink>(filledBinding(0x11), trust_.identity().publicKey());
    d->in = connect(d->key());
    return d;
  }
  // Passes the pairing messages both ways until none is left.
  void pump(Dialler& d) {
    // Handling a message on one side can make the other side answer, so it stops only after a full
    // round in which nothing moved.
    for (bool moved = true; moved;) {
      moved = false;
      while (d.inDelivered < d.in->sent.size()) {
        model::Control m = d.in->sent[d.inDelivered++];
        moved = true;
        // Rejects stay in sent for the checks and do not reach the dialler's pairing.
        if (std::holds_alternative<control::Reject>(m)) continue;
        if (!d.pairing && std::holds_alternative<control::PairStart>(m)) {
          // The dialler is the initiator here. The callback keeps a reference to d, so the Dialler
          // must outlive its pairing; dial() puts it on the heap, where its address is stable.
          d.pairing =
              Pairing::create(d.out, card("G-1", "Wohnzimmer"), true, [&d](bool ok) { d.done.push_back(ok); },
                              {.trust = &d.trust, .queue = &*main_, .nonce = {}});
        }
        // Also passes on the very pairStart that has just created the pairing.
        if (d.pairing) d.pairing->handle(m);
      }
      while (d.outDelivered < d.out->sent.size()) {
        say(d.in, d.out->sent[d.outDelivered++]);
        moved = true;
      }
    }
  }
  // The gate's pairing request with its window, started by an untrusted hello.
  std::unique_ptr<Dialler> request(const std::string& dir, const model::DeviceInfo& info) {
    // Afterwards both sides have their code, and neither user has confirmed.
    auto d = dial(dir);
    hello(d->in, info, false);
    pump(*d);
    return d;
  }
  // In German whatever the language here: the peer reads it.
  std::string refusedText() const { return "Wohnzimmer hat die Kopplung abgelehnt."; }

  struct Handed {
    std::shared_ptr<PeerLink> link;
    model::DeviceInfo info;
    model::Intent intent;
  };

  test::ScopedMainQueue main_;
  test::TempDir temp_;
  std::shared_ptr<platform::sim::CapturedSystemLog> log_ =
      std::make_shared<platform::sim::CapturedSystemLog>();
  Trust trust_{temp_ / "gate"};
  std::shared_ptr<Incoming> gate_;
  std::optional<std::string> refusal_;
  std::vector<model::DeviceInfo> asked_;
  std::vector<Handed> handed_;
  std::vector<std::shared_ptr<FakeWindow>> windows_;
};

TEST_F(IncomingTest, ATrustedPeerThatTrustsUsIsAuthorisedAndHandedOverWithItsCleanedCard) {
  trust_.add(filledKey(1), card("B-1", "Büro"));
  refusal_ = "nie";  // the owner's refusals are for untrusted requests only
  auto link = connect(filledKey(1));
  EXPECT_EQ(link->starts, 1);
  // The name arrives with a line break and a right-to-left override (U+202E); both are dropped,
  // not replaced, which leaves "Büro".
  hello(link, card("B-1", "B\u00fc\nro\u202E"), true, model::Intent::pull);

  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(handed_[0].link, link);
  EXPECT_EQ(handed_[0].info.name, "Büro");
  EXPECT_EQ(handed_[0].intent, model::Intent::pull);
  EXPECT_TRUE(link->authorized());
  // The gate itself answers a trusted hello with nothing; talking is left to whoever takes the
  // link.
  EXPECT_TRUE(link->sent.empty());
  EXPECT_EQ(link->closes, 0);
  EXPECT_TRUE(asked_.empty());
  EXPECT_FALSE(gate_->pairing());
  EXPECT_EQ(gate_->waiting(), 0);
}

TEST_F(IncomingTest, HelloDecidesFirstMatchWins) {
  struct Case {
    const char* name;
    // The link always comes with key 1, so 1 is a match, 9 a changed key, and no value an unknown
    // peer.
    std::optional<PublicKey> stored;  // what the gate holds for "B-1"
    bool known;                       // what the hello claims
    std::optional<std::string> refusal;
    bool handedOver;
    bool pairing;
    bool keyChanged;
    std::vector<std::string> rejects;
  };
  // Only trust on both sides skips the owner and the pairing. A claim to be known doesn't help
  // when the key isn't stored here, and a stored key doesn't help when the peer says it doesn't
  // know us: the last row is still put to the owner and refused.
  const Case cases[] = {
      {"trusted both ways", filledKey(1), true, std::nullopt, true, false, false, {}},
      {"trusted here, not there", filledKey(1), false, std::nullopt, false, true, false, {}},
      {"claims to be known, unknown here", std::nullopt, true, std::nullopt, false, true, false, {}},
      {"known id with a new key", filledKey(9), true, std::nullopt, false, true, true, {}},
      {"refused by the owner", std::nullopt, false, "Nicht jetzt.", false, false, false, {"Nicht jetzt."}},
      {"trusted here only, refused",
       filledKey(1),
       false,
       "Nicht jetzt.",
       false,
       false,
       false,
       {"Nicht jetzt."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh gate for each row; otherwise a pairing left by the row before would make this one
    // busy.
    SetUp();
    windows_.clear();
    handed_.clear();
    // The trust store outlives the gate, so the entry of the row before has to go.
    trust_.remove("B-1");
    if (c.stored) trust_.add(*c.stored, card("B-1", "Büro"));
    refusal_ = c.refusal;
    auto link = connect(filledKey(1));
    hello(link, card("B-1", "Büro"), c.known);

    EXPECT_EQ(handed_.size(), c.handedOver ? 1u : 0u);
    EXPECT_EQ(link->authorized(), c.handedOver);
    EXPECT_EQ(static_cast<bool>(gate_->pairing()), c.pairing);
    EXPECT_EQ(rejects(*link), c.rejects);
    // A refusal is one reject followed by one close; in the other rows the link stays open.
    EXPECT_EQ(link->closes, c.rejects.empty() ? 0 : 1);
    if (c.pairing) {
      ASSERT_EQ(windows_.size(), 1u);
      EXPECT_TRUE(windows_[0]->incoming);
      EXPECT_EQ(windows_[0]->pairing, gate_->pairing());
      // Set only for the row where "B-1" is stored under key 9 and turns up with key 1.
      EXPECT_EQ(gate_->pairing()->keyChanged(), c.keyChanged);
      EXPECT_FALSE(gate_->pairing()->initiator());
      // As acceptor it commits at once.
      EXPECT_EQ(link->sentOf<control::PairStart>().size(), 1u);
    } else {
      EXPECT_TRUE(windows_.empty());
    }
  }
}

TEST_F(IncomingTest, BothUsersConfirmingPairsAndHandsTheLinkOver) {
  auto d = request("dialler", card("B-1", "Büro"));
  ASSERT_EQ(windows_.size(), 1u);
  ASSERT_TRUE(d->pairing && d->pairing->code());
  // This is what the two users compare, so both ends must arrive at the same code.
  EXPECT_EQ(gate_->pairing()->code(), d->pairing->code());

  d->pairing->confirm();
  pump(*d);
  EXPECT_TRUE(handed_.empty());  // the peer's confirmation alone is not enough
  EXPECT_FALSE(trust_.knows("B-1"));

  windows_[0]->pairing->confirm();  // the window's confirm button
  pump(*d);
  ASSERT_EQ(handed_.size(), 1u);
  // The link that was paired is itself handed over; there is no second connection.
  EXPECT_EQ(handed_[0].link, d->in);
  EXPECT_EQ(handed_[0].info.id, "B-1");
  EXPECT_TRUE(d->in->authorized());
  EXPECT_EQ(windows_[0]->closes, 1);
  EXPECT_FALSE(gate_->pairing());
  EXPECT_TRUE(rejects(*d->in).empty());
  EXPECT_EQ(d->done, std::vector<bool>{true});
  // Each side has stored the other's key under the id from the other's card, "B-1" here and "G-1"
  // at the dialler.
  EXPECT_TRUE(trust_.isTrusted(std::optional<PublicKey>(d->key()), "B-1"));
  EXPECT_TRUE(d->trust.isTrusted(std::optional<PublicKey>(trust_.identity().publicKey()), "G-1"));
  const auto lines = log_->lines();
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& l) { return l.find("Kopplung angefragt von Büro") != l.npos; }),
      1);

  // Next time the dialler is let through without pairing.
  auto again = connect(d->key());
  hello(again, card("B-1", "Büro"), true);
  EXPECT_EQ(handed_.size(), 2u);
  EXPECT_EQ(windows_.size(), 1u);
}

TEST_F(IncomingTest, AFailedPairingIsRefusedWithThisMachinesNameAndStartsTheQuietPeriod) {
  // The refusal goes to the peer in German, whatever language this computer shows.
  orv::test::ScopedLanguage english(model::AppLanguage::en);
  struct Case {
    const char* name;
    std::function<void(Dialler&)> end;
  };
  // Three ways for a pairing to fail, all with the same result: a click here, the time limit, and
  // a message that has no place in a pairing.
  const Case cases[] = {
      {"refused here", [this](Dialler&) { windows_.back()->pairing->cancel(); }},
      {"timed out", [this](Dialler&) { (*main_).advance(Pairing::kTimeout); }},
      {"unexpected message", [this](Dialler& d) { say(d.in, control::Ping{1}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The new gate has no quiet period left over from the case before.
    SetUp();
    windows_.clear();
    // The case name is also the directory, so each dialler has a separate store.
    auto d = request(c.name, card("B-1", "Büro"));
    ASSERT_TRUE(gate_->pairing());
    c.end(*d);

    EXPECT_EQ(rejects(*d->in), std::vector<std::string>{refusedText()});
    EXPECT_EQ(d->in->closes, 1);
    EXPECT_EQ(windows_.back()->closes, 1);
    EXPECT_FALSE(gate_->pairing());
    EXPECT_TRUE(handed_.empty());
    EXPECT_FALSE(trust_.knows("B-1"));

    // Quiet: an untrusted request is busy for 15 s; a trusted one passes.
    trust_.add(filledKey(5), card("T-1", "Trusted"));
    auto trusted = connect(filledKey(5));
    hello(trusted, card("T-1", "Trusted"), true);
    EXPECT_EQ(handed_.size(), 1u);
    handed_.clear();
    (*main_).advance(Incoming::kQuietPeriod - 1);
    // With a quiet period of 15 s, this is 14 s after the failure.
    auto early = connect(filledKey(2));
    hello(early, card("C-1", "Küche"), false);
    EXPECT_EQ(rejects(*early), std::vector<std::string>{kBusy});
    EXPECT_FALSE(gate_->pairing());
    (*main_).advance(1.5);
    // 15.5 s after the failure. It also shows that the request refused at 14 s did not start the
    // quiet period anew, or this one would be busy too.
    auto later = connect(filledKey(3));
    hello(later, card("D-1", "Keller"), false);
    EXPECT_TRUE(gate_->pairing());
    EXPECT_TRUE(rejects(*later).empty());
    // The store is kept for the next case, so the entry is taken out again.
    trust_.remove("T-1");
  }
}

TEST_F(IncomingTest, OnePairingAtATimeOthersAreBusyButTrustedOnesPass) {
  auto d = request("dialler", card("B-1", "Büro"));
  auto first = gate_->pairing();
  ASSERT_TRUE(first);

  auto second = connect(filledKey(2));
  hello(second, card("C-1", "Küche"), false);
  EXPECT_EQ(rejects(*second), std::vector<std::string>{kBusy});
  EXPECT_EQ(second->closes, 1);

  trust_.add(filledKey(5), card("T-1", "Trusted"));
  auto trusted = connect(filledKey(5));
  hello(trusted, card("T-1", "Trusted"), true);
  EXPECT_EQ(handed_.size(), 1u);

  // Neither the busy link's close nor the trusted one's touches the running request.
  end(second);
  end(trusted);
  // The same object as before, not a pairing started anew.
  EXPECT_EQ(gate_->pairing(), first);
  EXPECT_EQ(windows_.size(), 1u);
  EXPECT_EQ(windows_[0]->closes, 0);
}

TEST_F(IncomingTest, ClosingTheLinkOfARunningPairingClosesItsWindowAndStartsTheQuietPeriod) {
  auto d = request("dialler", card("B-1", "Büro"));
  ASSERT_TRUE(gate_->pairing());
  // Keeps the pairing alive for the checks below, as the gate lets go of it when the link ends.
  auto pairing = gate_->pairing();
  end(d->in);
  EXPECT_TRUE(pairing->finished());
  EXPECT_FALSE(gate_->pairing());
  EXPECT_EQ(windows_[0]->closes, 1);
  windows_[0]->pairing->confirm();  // a late click does nothing
  EXPECT_TRUE(handed_.empty());

  auto next = connect(filledKey(2));
  hello(next, card("C-1", "Küche"), false);
  // A lost link counts like a failed pairing: the next untrusted request is busy, even from
  // another machine.
  EXPECT_EQ(rejects(*next), std::vector<std::string>{kBusy});
}

TEST_F(IncomingTest, ALinkWithoutHelloIsClosedSixSecondsAfterAccept) {
  auto silent = connect();
  (*main_).advance(3);
  // Accepted 3 s after the silent link, so each link's time has to run from its own accept.
  auto greeted = connect(filledKey(2));
  say(greeted, control::Ping{1});  // anything but hello is ignored
  hello(greeted, card("C-1", "Küche"), false);
  refusal_ = "x";
  (*main_).advance(Incoming::kGreetingTimeout - 3 - 0.5);
  // 3 s and 2.5 s make 5.5 s since the silent link was accepted, just short of the 6 s limit.
  EXPECT_EQ(silent->closes, 0);
  (*main_).advance(0.5);
  EXPECT_EQ(silent->closes, 1);
  EXPECT_TRUE(silent->sent.empty());
  (*main_).advance(10);
  EXPECT_EQ(greeted->closes, 0);  // it said hello: the gate is no longer timing it
  // The closed link still counts as waiting; its place becomes free only when the link reports its
  // end.
  EXPECT_EQ(gate_->waiting(), 1);
  end(silent);
  EXPECT_EQ(gate_->waiting(), 0);
}

TEST_F(IncomingTest, AtMostEightLinksWaitForTheirHello) {
  std::vector<std::shared_ptr<FakeLink>> links;
  for (int i = 0; i < Incoming::kMaxWaiting; ++i) links.push_back(connect());
  EXPECT_EQ(gate_->waiting(), 8);

  // The caller (the listener's hand-over) may still hold the ninth: it is closed anyway,
  // never started, sent nothing and not kept.
  auto ninth = std::make_shared<FakeLink>(filledBinding(0x11), filledKey(1));
  // Expires only if the gate kept no reference, once the test has dropped its own.
  std::weak_ptr<FakeLink> weakNinth = ninth;
  gate_->accept(ninth);
  EXPECT_EQ(ninth->cancels, 1);
  EXPECT_EQ(ninth->starts, 0);
  EXPECT_TRUE(ninth->sent.empty());
  ninth.reset();
  EXPECT_TRUE(weakNinth.expired());

  refusal_ = "Nein";
  hello(links[0], card("C-1", "Küche"), false);
  // A hello frees the place even when the answer is a refusal.
  EXPECT_EQ(gate_->waiting(), 7);
  auto afterHello = connect();
  EXPECT_EQ(afterHello->starts, 1);
  EXPECT_EQ(gate_->waiting(), 8);

  // So does a link that ends without ever having said hello.
  end(links[1]);
  EXPECT_EQ(gate_->waiting(), 7);
  auto afterClose = connect();
  EXPECT_EQ(afterClose->starts, 1);
  EXPECT_EQ(gate_->waiting(), 8);
}

TEST_F(IncomingTest, ASecondHelloWithoutAPairingIsIgnored) {
  trust_.add(filledKey(1), card("B-1", "Büro"));
  auto link = connect(filledKey(1));
  hello(link, card("B-1", "Büro"), true);
  hello(link, card("B-1", "Büro"), true);
  EXPECT_EQ(handed_.size(), 1u);

  refusal_ = "Nein";
  auto refused = connect(filledKey(2));
  hello(refused, card("C-1", "Küche"), false);
  hello(refused, card("C-1", "Küche"), false);
  EXPECT_EQ(rejects(*refused).size(), 1u);
  // One question in all: the trusted link caused none, and the repeated hello did not ask the
  // owner again.
  EXPECT_EQ(asked_.size(), 1u);
}

TEST_F(IncomingTest, NothingHappensOnceTheGateIsGone) {
  // One link still waiting for its hello and one pairing under way, so both kinds of timers and
  // callbacks are pending when the gate goes.
  auto link = connect();
  auto d = request("dialler", card("B-1", "Büro"));
  gate_.reset();
  // The links still hold the callbacks set by the gate; calling them now must have no effect.
  link->receive(control::Hello{card("C-1", "Küche"), model::Intent::push, false});
  d->in->end();
  (*main_).advance(Pairing::kTimeout + 1);
  EXPECT_TRUE(link->sent.empty());
  // The time passed is well beyond the greeting limit, so a timer still in force would have closed
  // this link.
  EXPECT_EQ(link->closes, 0);
  EXPECT_TRUE(handed_.empty());
}

}  // namespace
}  // namespace orv::link
