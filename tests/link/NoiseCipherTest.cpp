/*
 * Compares the counter-based cipher of a link with a direct AES-256-GCM computation under the same
 * key, and checks its rules for counters and failures. reference() takes its nonce counter from
 * the test, so a mistake in the cipher's own nonce handling shows as different bytes. Sender and
 * receiver are separate objects with equal keys, and their counters must advance in step: messages
 * open only in the order they were sealed.
 */
#include "link/NoiseCipher.h"

#include <gtest/gtest.h>

#include <limits>

namespace orv::link {
namespace {

using base::Bytes;

// The key is fixed so that separate calls give equal keys. Byte i is i * 7 + 1, from 1 up to 218
// for i = 31, so no value wraps or repeats.
SecretKey testKey() {
  Bytes raw(32);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return SecretKey(raw);
}

// AES-256-GCM of `text` under testKey() with an explicit nonce, for comparison.
Bytes reference(std::uint64_t n, base::ByteView text, base::ByteView aad) {
  internal::AesGcm gcm(testKey());
  internal::GcmNonce nonce{};
  base::writeBE64(nonce.data() + 4, n);
  // The 16 extra bytes hold the tag, which follows the ciphertext.
  Bytes out(text.size() + 16);
  EXPECT_TRUE(gcm.seal(nonce, aad, text, out.data()).ok());
  return out;
}

const auto kAad = base::asBytes("\x01\x00\x00\x00\x15");
const auto kText = base::asBytes("frame body");

TEST(NoiseCipher, NoncesAreTheCounterBigEndianAfterFourZeroBytes) {
  NoiseCipher c(testKey());
  EXPECT_EQ(*c.seal(kText, kAad), reference(0, kText, kAad));  // 12 zero bytes
  EXPECT_EQ(*c.seal(kText, kAad), reference(1, kText, kAad));  // ... 00 01
  EXPECT_EQ(c.counter(), 2u);
  NoiseCipher far(testKey(), 0x0102030405060708);
  EXPECT_EQ(*far.seal(kText, kAad), reference(0x0102030405060708, kText, kAad));
}

TEST(NoiseCipher, TheLastCounterValueIsNeverUsed) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Starting at max - 1 leaves exactly one usable value; after that seal the counter stands at
  // max, where both seal and open refuse.
  NoiseCipher c(testKey(), max - 1);
  EXPECT_EQ(*c.seal(kText, kAad), reference(max - 1, kText, kAad));
  auto refused = c.seal(kText, kAad);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(isNoiseFailure(refused.error(), NoiseFailure::wrongState));
  // The opener gets a ciphertext that is correct for max, so the refusal cannot come from a tag
  // mismatch.
  NoiseCipher opener(testKey(), max);
  EXPECT_TRUE(
      isNoiseFailure(opener.open(reference(max, kText, kAad), kAad).error(), NoiseFailure::wrongState));
}

TEST(NoiseCipher, ShortTextIsABadMessageThatLeavesTheCounter) {
  NoiseCipher sender(testKey());
  NoiseCipher receiver(testKey());
  // 15 bytes cannot even hold the tag. The message is turned away before a counter value is used,
  // so the receiver can still open the sender's first message below.
  auto shortOpen = receiver.open(Bytes(15, 0), kAad);
  ASSERT_FALSE(shortOpen.ok());
  EXPECT_TRUE(isNoiseFailure(shortOpen.error(), NoiseFailure::badMessage));
  EXPECT_EQ(receiver.counter(), 0u);
  auto sealed = sender.seal(kText, kAad);
  EXPECT_EQ(base::asText(*receiver.open(*sealed, kAad)), base::asText(kText));
  // The empty plaintext seals to the bare tag, which is long enough.
  auto empty = sender.seal({}, kAad);
  ASSERT_EQ(empty->size(), 16u);
  EXPECT_TRUE(receiver.open(*empty, kAad)->empty());
}

TEST(NoiseCipher, AlteredReplayedOrReorderedMessagesFailAndTheFailureSticks) {
  struct Case {
    const char* name;
    std::function<Bytes(std::vector<Bytes>&)> deliver;  // what arrives first
  };
  const Case cases[] = {
      {"flipped body byte",
       [](std::vector<Bytes>& m) {
         m[0][0] ^= 1;
         return m[0];
       }},
      {"flipped tag byte",
       [](std::vector<Bytes>& m) {
         m[0].back() ^= 0x80;
         return m[0];
       }},
      {"truncated by one",
       [](std::vector<Bytes>& m) {
         m[0].pop_back();
         return m[0];
       }},
      {"second before first", [](std::vector<Bytes>& m) { return m[1]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoiseCipher sender(testKey());
    NoiseCipher receiver(testKey());
    // A braced list is evaluated left to right, so sent[0] is sealed with counter 0 and sent[1]
    // with counter 1.
    std::vector<Bytes> sent{*sender.seal(kText, kAad), *sender.seal(kText, kAad)};
    // deliver may alter the messages it is given, and sent[0] is needed unaltered further down.
    std::vector<Bytes> copy = sent;
    auto opened = receiver.open(c.deliver(copy), kAad);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, base::Errc::crypto);
    EXPECT_EQ(receiver.counter(), 1u);  // the attempt used a counter value
    // Even the genuine first message is refused now: it was sealed under counter 0 and the
    // receiver is past that.
    EXPECT_FALSE(receiver.open(sent[0], kAad).ok());
  }
  // A replay: the first copy opens, the same bytes again do not.
  NoiseCipher sender(testKey());
  NoiseCipher receiver(testKey());
  Bytes once = *sender.seal(kText, kAad);
  EXPECT_TRUE(receiver.open(once, kAad).ok());
  EXPECT_FALSE(receiver.open(once, kAad).ok());
}

TEST(NoiseCipher, AssociatedDataIsAuthenticated) {
  NoiseCipher sender(testKey());
  NoiseCipher receiver(testKey());
  Bytes sealed = *sender.seal(kText, kAad);
  EXPECT_FALSE(receiver.open(sealed, base::asBytes("\x02\x00\x00\x00\x15")).ok());
}

TEST(NoiseCipher, SealsAndOpensInPlace) {
  NoiseCipher sender(testKey());
  NoiseCipher receiver(testKey());
  Bytes buffer(kText.begin(), kText.end());
  // The text sits at the front and the tag needs room behind it, so the buffer grows by the
  // overhead before sealing, while only the text's own length is passed as plaintext.
  buffer.resize(kText.size() + NoiseCipher::overhead);
  ASSERT_TRUE(sender.sealInto(base::ByteView(buffer.data(), kText.size()), kAad, buffer.data()).ok());
  EXPECT_EQ(buffer, reference(0, kText, kAad));
  auto n = receiver.openInPlace(buffer, kAad);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(base::asText(base::ByteView(buffer.data(), *n)), base::asText(kText));
}

}  // namespace
}  // namespace orv::link
