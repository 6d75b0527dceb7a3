/*
 * Drives two NoiseXX objects against each other in memory and checks the three-message handshake:
 * what both sides agree on, how long the messages are, which calls are refused, and what altered,
 * short or low-order input does. Bytes go from one side's write to the other's read, in the order
 * initiator, responder, initiator, after which split hands out the transport ciphers. runHandshake
 * plays that whole path and lets a test change a message in between; tests that must stop halfway
 * call write and read themselves.
 */
#include "link/NoiseXX.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "link/internal/Crypto.h"

namespace orv::link {
namespace {

using base::Bytes;
using base::ByteView;

Bytes hex(std::string_view text) {
  Bytes out;
  EXPECT_TRUE(base::fromHex(text, out)) << text;
  return out;
}

Bytes prologue() {
  auto v = base::asBytes("Orvelline/2");
  return {v.begin(), v.end()};
}

// The keys must stay declared above the handshakes, because members are initialized in declaration
// order and the handshakes take the keys. Both sides get the same prologue; with different ones
// message 2 could not be read.
struct Pair {
  X25519Key initiatorKey = X25519Key::generate();
  X25519Key responderKey = X25519Key::generate();
  NoiseXX initiator{true, initiatorKey, prologue()};
  NoiseXX responder{false, responderKey, prologue()};
};

// Runs the three messages, letting `tamper` change each one on the wire. Returns the
// number (1 to 3) of the first message whose read failed, or 0 when all went through.
int runHandshake(Pair& p, const std::function<void(int, Bytes&)>& tamper = {}) {
  for (int m = 1; m <= 3; ++m) {
    // Only message 2 travels from the responder to the initiator.
    NoiseXX& writer = m == 2 ? p.responder : p.initiator;
    NoiseXX& reader = m == 2 ? p.initiator : p.responder;
    auto message = writer.write();
    if (!message) return -m;  // a write failing is reported apart from a read
    if (tamper) tamper(m, *message);
    if (!reader.read(*message)) return m;
  }
  return 0;
}

TEST(NoiseXX, FreshPeersAgreeOnTheBindingAndEachOthersKeys) {
  Pair p;
  std::vector<std::size_t> sizes;
  ASSERT_EQ(runHandshake(p, [&](int, Bytes& m) { sizes.push_back(m.size()); }), 0);
  // Message 1 is the bare 32-byte ephemeral key. Message 2 is an ephemeral key, the sealed static
  // key (32 + 16 for its tag) and the tag of the empty payload: 32 + 48 + 16 = 96. Message 3 lacks
  // the ephemeral key: 48 + 16 = 64.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{32, 96, 64}));
  ASSERT_TRUE(p.initiator.finished() && p.responder.finished());
  EXPECT_EQ(p.initiator.h(), p.responder.h());
  // Neither side was given the other's static key; each learned it from the sealed part of a
  // handshake message.
  EXPECT_EQ(p.initiator.remoteStatic(), p.responderKey.publicKey());
  EXPECT_EQ(p.responder.remoteStatic(), p.initiatorKey.publicKey());

  auto i = p.initiator.split();
  auto r = p.responder.split();
  ASSERT_TRUE(i.ok() && r.ok());
  auto aad = base::asBytes("hdr12");
  auto there = i->send.seal(base::asBytes("to the responder"), aad);
  auto back = r->send.seal(base::asBytes("to the initiator"), aad);
  ASSERT_TRUE(there.ok() && back.ok());
  EXPECT_EQ(base::asText(*r->receive.open(*there, aad)), "to the responder");
  EXPECT_EQ(base::asText(*i->receive.open(*back, aad)), "to the initiator");
  // The two directions use different keys: a frame does not open in its own direction.
  auto own = i->send.seal(base::asBytes("x"), aad);
  EXPECT_FALSE(i->receive.open(*own, aad).ok());
}

TEST(NoiseXX, InitialHashIsThePaddedProtocolNameWithThePrologueMixedIn) {
  Bytes padded(32, 0);
  // The name must fit into the 32 bytes, since std::copy does not check the target's size. It is
  // padded with zeros and not hashed; the prologue is then hashed behind it.
  std::copy(NoiseXX::protocolName.begin(), NoiseXX::protocolName.end(), padded.begin());
  NoiseXX noise(true, X25519Key::generate(), prologue());
  EXPECT_EQ(noise.h(), internal::sha256(padded, prologue()));
  EXPECT_EQ(noise.step(), 0);
}

TEST(NoiseXX, DifferentProloguesFailAtTheFirstSealedTokenOfMessageTwo) {
  NoiseXX initiator(true, X25519Key::generate(), base::asBytes("Orvelline/2"));
  NoiseXX responder(false, X25519Key::generate(), base::asBytes("Orvelline/1"));
  auto m1 = initiator.write();
  // Message 1 contains nothing sealed, so the differing prologues go unnoticed here. They show
  // once message 2 brings data authenticated with the handshake hash.
  ASSERT_TRUE(m1.ok() && responder.read(*m1).ok());
  auto m2 = responder.write();
  ASSERT_TRUE(m2.ok());
  auto read = initiator.read(*m2);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().code, base::Errc::crypto);
  // A failed read does not count as a step: only the initiator's own write has been counted.
  EXPECT_EQ(initiator.step(), 1);
}

TEST(NoiseXX, CallsOutOfTurnFailWithWrongStateAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<base::Result<Bytes>(Pair&)> call;
    int side;  // 0 initiator, 1 responder: the one whose state must be unchanged
    int step;  // that side's step afterwards
  };
  const Case cases[] = {
      {"initiator reads first", [](Pair& p) { return p.initiator.read(Bytes(32, 9)); }, 0, 0},
      {"responder writes first", [](Pair& p) { return p.responder.write(); }, 1, 0},
      {"initiator writes twice",
       [](Pair& p) {
         (void)p.initiator.write();
         return p.initiator.write();
       },
       0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p;
    NoiseXX& side = c.side == 0 ? p.initiator : p.responder;
    // Only rows that end at step 0 can compare the hash. When the initiator writes twice, the
    // first write rightly changes h, so for that row just the step is checked.
    auto hBefore = c.step == 0 ? side.h() : std::array<std::uint8_t, 32>{};
    auto result = c.call(p);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(isNoiseFailure(result.error(), NoiseFailure::wrongState)) << result.error().text;
    EXPECT_EQ(side.step(), c.step);
    if (c.step == 0) {
      EXPECT_EQ(side.h(), hBefore);
    }
  }
  Pair done;
  ASSERT_EQ(runHandshake(done), 0);
  auto h = done.initiator.h();
  // After three messages there is no turn left for either side, so both write and read are refused
  // and the finished hash stays as it is.
  EXPECT_TRUE(isNoiseFailure(done.initiator.write().error(), NoiseFailure::wrongState));
  EXPECT_TRUE(isNoiseFailure(done.responder.read(Bytes(64, 0)).error(), NoiseFailure::wrongState));
  EXPECT_EQ(done.initiator.h(), h);
  EXPECT_EQ(done.initiator.step(), 3);
}

TEST(NoiseXX, FailureIsStickyAndLeavesTheStateAsItWas) {
  Pair p;
  auto m1 = p.initiator.write();
  ASSERT_TRUE(m1.ok());
  auto hBefore = p.responder.h();
  // One byte short of the ephemeral key that message 1 must start with.
  auto shortRead = p.responder.read(ByteView(m1->data(), 31));
  ASSERT_FALSE(shortRead.ok());
  EXPECT_TRUE(isNoiseFailure(shortRead.error(), NoiseFailure::badMessage));
  EXPECT_EQ(p.responder.h(), hBefore);
  EXPECT_EQ(p.responder.step(), 0);
  // The good message no longer helps: the handshake is over for this side.
  auto again = p.responder.read(*m1);
  ASSERT_FALSE(again.ok());
  // The answer is badMessage and not wrongState, although the message is whole this time.
  EXPECT_TRUE(isNoiseFailure(again.error(), NoiseFailure::badMessage));
  EXPECT_FALSE(p.responder.write().ok());
}

TEST(NoiseXX, ExtraBytesInMessageOneAreItsClearPayload) {
  Pair p;
  auto m1 = p.initiator.write(base::asBytes("hello"));
  ASSERT_TRUE(m1.ok());
  // 32 bytes of key plus 5 of text, with no tag, because no key has been agreed yet.
  EXPECT_EQ(m1->size(), 37u);
  auto payload = p.responder.read(*m1);
  ASSERT_TRUE(payload.ok());
  EXPECT_EQ(base::asText(*payload), "hello");
  auto m2 = p.responder.write();
  ASSERT_TRUE(m2.ok());
  EXPECT_TRUE(p.initiator.read(*m2).ok());  // the payload went into both hashes
}

TEST(NoiseXX, SplitOnlyOnceAndOnlyAfterTheThirdMessage) {
  Pair p;
  auto m1 = p.initiator.write();
  ASSERT_TRUE(m1.ok() && p.responder.read(*m1).ok());
  auto m2 = p.responder.write();
  ASSERT_TRUE(m2.ok() && p.initiator.read(*m2).ok());
  EXPECT_EQ(p.initiator.step(), 2);
  auto early = p.initiator.split();
  ASSERT_FALSE(early.ok());
  EXPECT_TRUE(isNoiseFailure(early.error(), NoiseFailure::wrongState));

  Pair q;
  ASSERT_EQ(runHandshake(q), 0);
  EXPECT_TRUE(q.responder.split().ok());
  EXPECT_FALSE(q.responder.split().ok());
}

TEST(NoiseXX, AFlippedByteInAnyHandshakeMessageStopsTheHandshake) {
  struct Case {
    int message;
    std::size_t byte;
    std::uint8_t mask;
    int failsAt;  // the message whose read fails
  };
  // Message 1 has no tag, so a change in it is read without complaint and surfaces in message 2.
  // In message 2 byte 0 is in the ephemeral key, 40 and 79 are in the sealed static key (32 to
  // 79), and 95 ends the payload's tag. In message 3 the sealed static key covers 0 to 47 and the
  // tag 48 to 63.
  const Case cases[] = {
      {1, 0, 0x01, 2}, {1, 31, 0x80, 2},  // the top bit X25519 ignores still changes the hash
      {2, 0, 0x01, 2}, {2, 40, 0x01, 2}, {2, 79, 0x01, 2}, {2, 95, 0x01, 2},
      {3, 0, 0x01, 3}, {3, 47, 0x01, 3}, {3, 63, 0x80, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("message " + std::to_string(c.message) + " byte " + std::to_string(c.byte));
    Pair p;
    int failed = runHandshake(p, [&](int m, Bytes& bytes) {
      if (m == c.message) bytes.at(c.byte) ^= c.mask;
    });
    EXPECT_EQ(failed, c.failsAt);
    // When message 3 is the altered one, the initiator has already written its last message, so
    // the check is that the two are not both finished.
    EXPECT_FALSE(p.initiator.finished() && p.responder.finished());
  }
}

// X25519 points of small order, canonical and with the top bit set (which X25519
// ignores): each makes the shared secret all zero.
const char* const kLowOrderPoints[] = {
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0100000000000000000000000000000000000000000000000000000000000000",
    "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
    "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "0000000000000000000000000000000000000000000000000000000000000080",
    "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b880",
    "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f11d7",
};

TEST(NoiseXX, LowOrderEphemeralKeysAreBadMessages) {
  for (const char* point : kLowOrderPoints) {
    SCOPED_TRACE(point);
    // The responder learns a low-order e in message 1 and fails computing ee.
    Pair p;
    // Reading message 1 only takes the key in; the first shared secret is computed when the
    // responder writes message 2.
    ASSERT_TRUE(p.responder.read(hex(point)).ok());
    auto m2 = p.responder.write();
    ASSERT_FALSE(m2.ok());
    EXPECT_TRUE(isNoiseFailure(m2.error(), NoiseFailure::badMessage)) << m2.error().text;

    // The initiator receives one in message 2.
    Pair q;
    ASSERT_TRUE(q.initiator.write().ok());
    Bytes forged = hex(point);
    // Filled up to the full 96 bytes of message 2, so the length cannot be the reason for the
    // failure.
    forged.resize(96, 0x55);
    auto read = q.initiator.read(forged);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(isNoiseFailure(read.error(), NoiseFailure::badMessage)) << read.error().text;
  }
}

TEST(X25519Key, RawFormRoundTripsAndWrongLengthsFail) {
  X25519Key key = X25519Key::generate();
  auto again = X25519Key::fromRaw(key.rawPrivate().view());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->publicKey(), key.publicKey());
  EXPECT_FALSE(X25519Key::fromRaw(Bytes(31, 1)).ok());
  EXPECT_FALSE(X25519Key::fromRaw(Bytes(33, 1)).ok());
  // A peer key of the wrong length comes back as an error from agree itself.
  EXPECT_EQ(key.agree(Bytes(31, 1)).error().code, base::Errc::crypto);
}

}  // namespace
}  // namespace orv::link
