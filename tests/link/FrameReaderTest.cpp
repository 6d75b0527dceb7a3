/*
 * Runs FrameReader in memory, without sockets. Two readers complete a handshake by passing each
 * reply to the other side; after that, frames sealed with one side's keys are opened by the other.
 * A frame's header is judged before its body is read, because the size allowed depends on the
 * kind, on whether keys exist and on whether the peer is authorised.
 */
#include "link/internal/FrameReader.h"

#include <gtest/gtest.h>

namespace orv::link::internal {
namespace {

using base::Bytes;

// Each reader gets a fresh key pair, but both must be given the same bytes, or the handshake would
// not complete.
FrameReader makeReader(bool initiator) {
  return FrameReader(initiator, NoiseXX(initiator, X25519Key::generate(), base::asBytes("Orvelline/2")));
}

// Runs the handshake between two readers in memory, as two connections would.
void handshake(FrameReader& initiator, FrameReader& responder, std::optional<Established>& i,
               std::optional<Established>& r) {
  // Noise XX has three messages: start() makes the first, and the readers below consume them in
  // turn, each reply being the next message.
  auto step = std::get<FrameReader::HandshakeStep>(initiator.start());
  FrameReader* readers[] = {&responder, &initiator, &responder};
  for (FrameReader* reader : readers) {
    ASSERT_TRUE(step.reply.has_value());
    Bytes message = *step.reply;
    FrameHeader header{4, static_cast<std::uint32_t>(message.size())};
    // A failed ASSERT leaves only this helper, so callers check both results themselves.
    ASSERT_EQ(reader->judge(header, false), FrameReader::Verdict::readBody);
    auto outcome = reader->body(header, message);
    step = std::move(std::get<FrameReader::HandshakeStep>(outcome));
    // The initiator is established on the second pass, in the step that also carries the last
    // message; the responder on the third.
    if (step.established) (reader == &initiator ? i : r) = std::move(step.established);
  }
}

TEST(FrameReader, ReceiveLimitsByStateAndKind) {
  struct Case {
    std::uint8_t kind;
    bool keys, authorized;
    // No value means that a frame of this kind is not accepted at all in this state.
    std::optional<std::uint32_t> limit;
  };
  // Kind 4 passes only before there are keys. Being authorised counts for nothing without keys,
  // and with keys but no authorisation just kind 1 remains, up to 16384 bytes. 1u << 27 is
  // 134217728 bytes.
  const Case cases[] = {
      {4, false, false, 256},         {4, false, true, 256},          {1, false, false, std::nullopt},
      {2, false, true, std::nullopt}, {3, false, true, std::nullopt}, {4, true, true, std::nullopt},
      {1, true, true, 1u << 27},      {2, true, true, 1u << 27},      {3, true, true, 1u << 27},
      {1, true, false, 16384},        {2, true, false, std::nullopt}, {3, true, false, std::nullopt},
      {0, true, true, std::nullopt},  {5, true, true, std::nullopt},  {255, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + (c.keys ? " keys" : "") + (c.authorized ? " authorized" : ""));
    EXPECT_EQ(receiveLimit(c.kind, c.keys, c.authorized), c.limit);
  }
}

TEST(FrameReader, OnlyAnAcceptingSideWithoutKeysRefusesAClearControlFrame) {
  FrameHeader clearControl{1, 60};
  EXPECT_EQ(makeReader(false).judge(clearControl, false), FrameReader::Verdict::refuse);
  EXPECT_EQ(makeReader(true).judge(clearControl, false), FrameReader::Verdict::invalid);
  FrameReader i = makeReader(true), r = makeReader(false);
  std::optional<Established> ei, er;
  handshake(i, r, ei, er);
  // The header below is one byte over the 16384 allowed to an unauthorised peer.
  ASSERT_TRUE(ei && er && r.hasKeys());
  // With keys a control frame over the limit is a broken stream, not an old peer.
  EXPECT_EQ(r.judge(FrameHeader{1, 16385}, false), FrameReader::Verdict::invalid);
}

TEST(FrameReader, HandshakeInMemoryThenFramesOpenByKind) {
  FrameReader i = makeReader(true), r = makeReader(false);
  std::optional<Established> ei, er;
  handshake(i, r, ei, er);
  ASSERT_TRUE(ei && er);
  EXPECT_EQ(ei->binding, er->binding);

  // Sealing adds 16 bytes, which the header's length includes: "pcm" gives a body of 19. The
  // header is authenticated with the body. Open the frames in the order they were sealed, since
  // both ends count them.
  auto sealFrame = [&](std::uint8_t kind, base::ByteView plain) {
    FrameHeader header{kind, static_cast<std::uint32_t>(plain.size() + 16)};
    Bytes body(plain.size() + 16);
    EXPECT_TRUE(ei->send.sealInto(plain, header.bytes(), body.data()).ok());
    return std::pair(header, body);
  };
  auto [h1, b1] = sealFrame(1, base::asBytes(R"({"ping":{"_0":2}})"));
  auto control = r.body(h1, b1);
  ASSERT_TRUE(std::holds_alternative<FrameReader::Message>(control));
  EXPECT_EQ(std::get<FrameReader::Message>(control).control, model::Control(model::control::Ping{2}));

  auto [h2, b2] = sealFrame(1, base::asBytes(R"({"bye":{}})"));
  EXPECT_TRUE(std::holds_alternative<FrameReader::Bye>(r.body(h2, b2)));
  // It decrypts correctly but names no known message, which is a different outcome from an altered
  // frame.
  auto [h3, b3] = sealFrame(1, base::asBytes(R"({"nope":{}})"));
  EXPECT_TRUE(std::holds_alternative<FrameReader::Undecodable>(r.body(h3, b3)));
  auto [h4, b4] = sealFrame(3, base::asBytes("pcm"));
  auto media = std::get<FrameReader::Media>(r.body(h4, b4));
  EXPECT_EQ(media.kind, model::FrameKind::audio);
  EXPECT_EQ(base::asText(media.body), "pcm");
  auto [h5, b5] = sealFrame(2, base::asBytes("vid"));
  h5.kind = 3;  // another kind than it was sealed for
  EXPECT_TRUE(std::holds_alternative<FrameReader::Altered>(r.body(h5, b5)));
}

}  // namespace
}  // namespace orv::link::internal
