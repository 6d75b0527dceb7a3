/*
 * Runs both ends of a pairing against each other in one process, with fixed nonces, a fixed
 * binding and a queue whose clock the tests advance, so code, commitment and timeout are exact.
 * The acceptor commits to its nonce, the initiator answers with its own, the acceptor reveals, and
 * both sides derive a six-digit code. A side trusts the other's key once its own user has
 * confirmed and the peer's confirmation has arrived. Each fake link records what was sent, and
 * step and pump carry those records across, altered on the way if a test wants it.
 */
#include "link/Pairing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/Bytes.h"
#include "link/FakeLink.h"
#include "link/Trust.h"
#include "link/internal/PairingCode.h"
#include "platform/Facilities.h"
#include "platform/sim/CapturedSystemLog.h"
#include "services/Log.h"
#include "support/TestSupport.h"

namespace orv::link {
namespace {

using test::card;

namespace control = model::control;
using base::Bytes;
using test::FakeLink;
using test::filledBinding;

constexpr const char* kUnexpected = "Kopplung: unerwartete Nachricht";

Pairing::Nonce filledNonce(std::uint8_t fill) {
  Pairing::Nonce n;
  n.fill(fill);
  return n;
}

Bytes bytes(const Pairing::Nonce& n) { return Bytes(n.begin(), n.end()); }

// Published nowhere: computed once with Python's hashlib from the labels and the filled
// inputs below, so that the derivation is checked against a second implementation.
constexpr const char* kCommitmentHex = "8aa5203593e6e5a9c9e255dfcfbfdd75a1953ef7a6400f1ca07313be9d7e5f40";
constexpr const char* kCode = "426916";  // binding 0x11.., initiator nonce 0x22.., acceptor nonce 0x33..

// Holds both machines of a pair. SetUp creates the trust stores, start builds links and pairings
// on top of them, and step and pump deliver the messages. Since the stores are separate from
// start, a test can call reset and start again for each row of a table.
class PairingTest : public testing::Test {
 protected:
  // Declared first and therefore destroyed last, after the queue, the log and both sides.
  test::ScopedFacilities facilities_;  // puts the log back after the test
  // One machine of the pair: its trust store, its end of the link and its pairing.
  struct Side {
    std::unique_ptr<Trust> trust;
    std::shared_ptr<FakeLink> link;
    std::shared_ptr<Pairing> pairing;
    std::vector<bool> done;
    std::size_t delivered = 0;  // messages of link->sent already handed to the other side
  };

  void SetUp() override {
    // The captured log is what logged() counts in, and the log file goes into the temporary
    // directory.
    facilities_->systemLog = log_;
    services::Log::setFile(temp_ / "log" / "Orvelline.log");
    // Each machine has its own directory, so the two stores share nothing.
    i_.trust = std::make_unique<Trust>(temp_ / "initiator");
    a_.trust = std::make_unique<Trust>(temp_ / "acceptor");
  }
  // Work still queued runs here, while the sides and stores it may refer to still exist.
  void TearDown() override { (*main_).runPending(); }

  // The acceptor starts (as the gate does on hello), then the initiator (as the dialling
  // side does on the first pairStart).
  void start(std::optional<ChannelBinding> binding = filledBinding(0x11)) {
    // Each link presents the other machine's public key as its peer, and both carry the same
    // binding, as two ends of one connection would.
    a_.link = std::make_shared<FakeLink>(binding, i_.trust->identity().publicKey());
    i_.link = std::make_shared<FakeLink>(binding, a_.trust->identity().publicKey());
    a_.pairing = make(a_, card("I-1", "Büro"), false, filledNonce(0x33));
    i_.pairing = make(i_, card("A-1", "Küche"), true, filledNonce(0x22));
  }

  // The completion callback keeps a reference to side, so side must outlive the pairing. Results
  // are collected in a list, which lets tests see a second call as well as a wrong one.
  std::shared_ptr<Pairing> make(Side& side, model::DeviceInfo peer, bool initiator, Pairing::Nonce nonce) {
    return Pairing::create(side.link, std::move(peer), initiator,
                           [&side](bool ok) { side.done.push_back(ok); },
                           {.trust = side.trust.get(), .queue = &*main_, .nonce = [nonce] { return nonce; }});
  }

  // Hands the next message `from` sent to the other side's pairing; false when none is left.
  bool step(Side& from, Side& to, const std::function<void(model::Control&)>& tamper = {}) {
    if (from.delivered == from.link->sent.size()) return false;
    // A copy, so that tamper changes what arrives and not the record of what was sent.
    model::Control message = from.link->sent[from.delivered++];
    if (tamper) tamper(message);
    to.pairing->handle(message);
    return true;
  }
  void pump(const std::function<void(model::Control&)>& tamper = {}) {
    // The acceptor's messages are drained first, then one from the initiator is delivered and the
    // acceptor is asked again. The loop ends once neither side has anything left, including
    // replies sent during delivery.
    while (step(a_, i_, tamper) || step(i_, a_, tamper)) {
    }
  }

  // Keeps only the trust store, and with it the identity. delivered has to return to 0 because
  // start creates links whose list of sent messages is empty.
  static void reset(Side& side) {
    auto trust = std::move(side.trust);
    side = Side();
    side.trust = std::move(trust);
  }
  static bool trusts(const Trust& trust, const PublicKey& key, std::string_view id) {
    return trust.isTrusted(base::ByteView(key), id);
  }

  int logged(const std::string& text) const {
    auto lines = log_->lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(text) != l.npos; }));
  }

  test::ScopedMainQueue main_;
  test::TempDir temp_;
  std::shared_ptr<platform::sim::CapturedSystemLog> log_ =
      std::make_shared<platform::sim::CapturedSystemLog>();
  Side i_;  // initiator: dialled
  Side a_;  // acceptor: accepted
};

TEST_F(PairingTest, BothConfirmTheSameCodeAndEachTrustsTheOther) {
  start();
  pump();
  ASSERT_TRUE(i_.pairing->code() && a_.pairing->code());
  EXPECT_EQ(*i_.pairing->code(), kCode);
  EXPECT_EQ(*a_.pairing->code(), kCode);
  EXPECT_EQ(base::toHex(a_.link->sentOf<control::PairStart>().at(0).commit), kCommitmentHex);

  i_.pairing->confirm();
  // Confirming authorizes the local link at once, without waiting for the peer.
  EXPECT_TRUE(i_.link->authorized());
  pump();
  // The peer's confirmation alone completes nothing and trusts nobody.
  EXPECT_TRUE(a_.done.empty());
  EXPECT_TRUE(a_.trust->peers().empty());
  EXPECT_TRUE(i_.done.empty());

  // The initiator's confirmation has already arrived, so this completes the acceptor; its own
  // pairConfirm then completes the initiator.
  a_.pairing->confirm();
  pump();
  EXPECT_EQ(a_.done, std::vector<bool>{true});
  EXPECT_EQ(i_.done, std::vector<bool>{true});
  EXPECT_TRUE(trusts(*a_.trust, i_.trust->identity().publicKey(), "I-1"));
  EXPECT_TRUE(trusts(*i_.trust, a_.trust->identity().publicKey(), "A-1"));
  EXPECT_EQ(i_.trust->peers().at(0).name, "Küche");

  // The whole exchange on the wire, in order.
  auto names = [](const FakeLink& link) {
    std::vector<std::string_view> out;
    for (const auto& m : link.sent) out.push_back(model::controlName(m));
    return out;
  };
  EXPECT_EQ(names(*a_.link), (std::vector<std::string_view>{"pairStart", "pairReveal", "pairConfirm"}));
  EXPECT_EQ(names(*i_.link), (std::vector<std::string_view>{"pairNonce", "pairConfirm"}));
  EXPECT_EQ(logged(kUnexpected), 0);
}

// The order gives the commitment its worth: the acceptor is bound to its nonce before it sees the
// initiator's, and the initiator gives its nonce away before it learns the acceptor's.
TEST_F(PairingTest, AcceptorRevealsBeforeItShowsTheCodeAndInitiatorShowsItOnlyAfterTheReveal) {
  start();
  bool revealSentBeforeCode = false;
  // When the code becomes visible, the latest message on the acceptor's link must already be the
  // reveal.
  a_.pairing->onChange = [&] {
    if (a_.pairing->code())
      revealSentBeforeCode = std::holds_alternative<control::PairReveal>(a_.link->sent.back());
  };
  ASSERT_TRUE(step(a_, i_));  // pairStart
  EXPECT_FALSE(i_.pairing->code());
  ASSERT_TRUE(step(i_, a_));  // pairNonce
  EXPECT_TRUE(a_.pairing->code());
  EXPECT_TRUE(revealSentBeforeCode);
  EXPECT_FALSE(i_.pairing->code());
  ASSERT_TRUE(step(a_, i_));  // pairReveal
  EXPECT_TRUE(i_.pairing->code());
}

TEST_F(PairingTest, ConfirmingIsTheLocalUsersOnceTheCodeIsShown) {
  start();
  a_.pairing->confirm();  // no code yet
  EXPECT_FALSE(a_.pairing->confirmed());
  EXPECT_TRUE(a_.link->sentOf<control::PairConfirm>().empty());
  EXPECT_FALSE(a_.link->authorized());

  pump();
  a_.pairing->confirm();
  // The second call changes nothing: a single pairConfirm goes out.
  a_.pairing->confirm();
  EXPECT_TRUE(a_.pairing->confirmed());
  EXPECT_EQ(a_.link->sentOf<control::PairConfirm>().size(), 1u);
  // The local confirmation alone does not complete the pairing either; the peer's is still to
  // come.
  EXPECT_TRUE(a_.done.empty());
}

TEST_F(PairingTest, OneSideDecliningEndsItThereOnceAndNothingIsTrusted) {
  start();
  pump();
  int changes = 0;
  a_.pairing->onChange = [&] { ++changes; };
  i_.pairing->confirm();
  pump();
  const std::size_t sentBefore = a_.link->sent.size();
  a_.pairing->cancel();
  a_.pairing->cancel();
  EXPECT_EQ(a_.done, std::vector<bool>{false});
  EXPECT_TRUE(a_.pairing->finished());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(a_.link->sent.size(), sentBefore);  // nothing is sent; the owner closes the link
  a_.pairing->confirm();
  // After the end neither the local user nor a late message from the peer has any effect.
  a_.pairing->handle(control::PairConfirm{});
  EXPECT_EQ(a_.link->sent.size(), sentBefore);

  // The other side learns it when its link closes.
  EXPECT_TRUE(i_.done.empty());
  // The initiator had confirmed already, yet it ends with false because the acceptor's
  // confirmation never came.
  i_.pairing->cancel();
  EXPECT_EQ(i_.done, std::vector<bool>{false});
  EXPECT_TRUE(a_.trust->peers().empty());
  EXPECT_TRUE(i_.trust->peers().empty());
  EXPECT_EQ(logged(kUnexpected), 0);
}

TEST_F(PairingTest, ARevealThatDoesNotOpenTheCommitmentFailsWithoutALogLine) {
  start();
  pump([](model::Control& m) {
    // One flipped bit leaves the nonce at its proper length, so only the comparison with the
    // commitment can reject it.
    if (auto* reveal = std::get_if<control::PairReveal>(&m)) reveal->nonce[0] ^= 1;
  });
  EXPECT_EQ(i_.done, std::vector<bool>{false});
  EXPECT_FALSE(i_.pairing->code());
  i_.pairing->confirm();
  EXPECT_TRUE(i_.link->sentOf<control::PairConfirm>().empty());
  EXPECT_EQ(logged(kUnexpected), 0);
}

TEST_F(PairingTest, ARevealBeforeAnyCommitmentFailsWithoutALogLine) {
  start();
  // This is the nonce the acceptor really uses; it is refused because no pairStart has been
  // handled yet. The message suits the initiator's role, and unlike a reveal sent to the acceptor
  // it ends the pairing without a log line.
  i_.pairing->handle(control::PairReveal{bytes(filledNonce(0x33))});
  EXPECT_EQ(i_.done, std::vector<bool>{false});
  EXPECT_EQ(logged(kUnexpected), 0);
}

TEST_F(PairingTest, TimesOutAt120SecondsFromCreation) {
  start();
  pump();
  (*main_).advance(Pairing::kTimeout - 1);
  // Both sides show the code but nobody has confirmed; showing it does not stop the timer.
  EXPECT_FALSE(i_.pairing->finished());
  EXPECT_FALSE(a_.pairing->finished());
  (*main_).advance(1);
  EXPECT_EQ(i_.done, std::vector<bool>{false});
  EXPECT_EQ(a_.done, std::vector<bool>{false});

  // Too late for the user and for the peer.
  i_.pairing->confirm();
  EXPECT_TRUE(i_.link->sentOf<control::PairConfirm>().empty());
  i_.pairing->handle(control::PairConfirm{});
  EXPECT_EQ(i_.done.size(), 1u);
  EXPECT_TRUE(i_.trust->peers().empty());
  EXPECT_EQ(logged(kUnexpected), 0);
}

TEST_F(PairingTest, ALinkWithoutItsHandshakeResultCannotPair) {
  start(std::nullopt);
  EXPECT_TRUE(a_.link->sent.empty());  // no commitment without a binding
  EXPECT_TRUE(a_.done.empty());        // never inside create
  (*main_).runPending();
  // The failure comes through the queue, so create has returned and the owner holds the pairing
  // before the callback runs.
  EXPECT_EQ(a_.done, std::vector<bool>{false});
  EXPECT_EQ(i_.done, std::vector<bool>{false});
}

TEST_F(PairingTest, UnexpectedMessagesEndItWithOneLogLine) {
  const Bytes nA = bytes(filledNonce(0x33));
  const Bytes nI = bytes(filledNonce(0x22));
  const Bytes commit = [&] {
    auto h = internal::pairingCommitment(filledBinding(0x11), nA);
    return Bytes(h.begin(), h.end());
  }();
  // initiator selects the side that receives the messages. The rows cover messages meant for the
  // other role, nonces and commitments of the wrong length, and messages that are repeated, too
  // early or foreign to a pairing.
  struct Case {
    const char* name;
    bool initiator;
    std::vector<model::Control> before;  // accepted
    model::Control message;              // unexpected
  };
  const Case cases[] = {
      {"pairStart on the acceptor", false, {}, control::PairStart{commit}},
      {"pairNonce on the initiator", true, {}, control::PairNonce{nI}},
      {"pairReveal on the acceptor", false, {}, control::PairReveal{nA}},
      {"a repeated pairStart", true, {control::PairStart{commit}}, control::PairStart{commit}},
      {"an empty commitment", true, {}, control::PairStart{}},
      {"a 33-byte commitment", true, {}, control::PairStart{Bytes(33, 1)}},
      {"a 31-byte nonce", false, {}, control::PairNonce{Bytes(31, 1)}},
      {"a 31-byte reveal", true, {control::PairStart{commit}}, control::PairReveal{Bytes(31, 1)}},
      {"pairNonce after the code", false, {control::PairNonce{nI}}, control::PairNonce{nI}},
      {"pairReveal after the code",
       true,
       {control::PairStart{commit}, control::PairReveal{nA}},
       control::PairReveal{nA}},
      {"pairConfirm before the code", false, {}, control::PairConfirm{}},
      {"a second pairConfirm",
       false,
       {control::PairNonce{nI}, control::PairConfirm{}},
       control::PairConfirm{}},
      {"hello during a pairing", false, {}, control::Hello{card("X", "X"), model::Intent::push, false}},
      {"a session message", true, {}, control::Ping{1.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The captured lines would otherwise add up from row to row, and the count of 1 below would
    // fail.
    log_->clear();
    start();
    Side& side = c.initiator ? i_ : a_;
    // The messages go straight into one side's handle; what the links record meanwhile is not
    // delivered, so the other side plays no part.
    for (const auto& m : c.before) side.pairing->handle(m);
    // Shows that the preceding messages were accepted, so the failure below belongs to the row's
    // last message.
    ASSERT_TRUE(side.done.empty());
    side.pairing->handle(c.message);
    EXPECT_EQ(side.done, std::vector<bool>{false});
    EXPECT_EQ(logged(kUnexpected), 1);
    // A finished pairing ignores everything, silently.
    side.pairing->handle(c.message);
    EXPECT_EQ(side.done.size(), 1u);
    EXPECT_EQ(logged(kUnexpected), 1);
    reset(i_);
    reset(a_);
  }
}

TEST_F(PairingTest, KeyChangedOnlyForAKnownIdWithAnotherKey) {
  const PublicKey presented = test::filledKey(7);
  struct Case {
    const char* name;
    std::optional<PublicKey> stored;  // for the id "I-1"
    bool keyChanged;
  };
  const Case cases[] = {
      {"unknown id", std::nullopt, false},
      {"known with another key", test::filledKey(8), true},
      {"known with this key", presented, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The trust store is shared by all rows, so the entry of the previous row has to go first.
    a_.trust->remove("I-1");
    if (c.stored) a_.trust->add(*c.stored, card("I-1", "Büro"));
    a_.link = std::make_shared<FakeLink>(filledBinding(0x11), presented);
    auto pairing = make(a_, card("I-1", "Büro"), false, filledNonce(0x33));
    // The answer is there as soon as create returns, before any message is handled: it rests on
    // the stored key for this id and the key the link presents.
    EXPECT_EQ(pairing->keyChanged(), c.keyChanged);
    pairing->cancel();
  }
}

TEST(PairingCodeTest, SixDigitsWithLeadingZerosKept) {
  struct Case {
    std::array<std::uint8_t, 8> head;  // the digest's first 8 bytes
    const char* code;
  };
  // The first 8 bytes are read as a big-endian number and taken modulo 1,000,000. 0x0F4240 is
  // 1,000,000 and leaves 0, while 0x0F423F leaves 999999. 2^64 - 1 is 18446744073709551615, whose
  // last six digits are 551615. Shorter results are padded with zeros on the left.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0x0F, 0x42, 0x40}, "000000"},  // 1,000,000
      {{0, 0, 0, 0, 0, 0, 0, 42}, "000042"},
      {{0, 0, 0, 0, 0, 0x0F, 0x42, 0x3F}, "999999"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "551615"},  // 2^64 - 1: only 8 bytes count
  };
  for (const Case& c : cases) {
    internal::Hash digest;
    digest.fill(0xAB);  // the bytes after the eighth play no part
    std::copy(c.head.begin(), c.head.end(), digest.begin());
    EXPECT_EQ(internal::pairingCode(digest), c.code);
  }
}

}  // namespace
}  // namespace orv::link
