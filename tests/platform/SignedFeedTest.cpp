/*
 * Checks the steps an update feed passes through: decoding the signature file, verifying it over
 * the raw document bytes, parsing the fields, comparing versions and hashing in pieces. The
 * parsing tests start from one valid document and change it, so a refusal can be traced to the
 * change.
 */
#include "platform/linux/internal/SignedFeed.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "base/Base64.h"
#include "support/ReleaseSite.h"

namespace orv::platform::linux_::internal {
namespace {

using nlohmann::json;

// 64 hex digits make the 32 bytes of a SHA-256 digest; the tests turn the parsed bytes back into
// hex to compare.
const std::string kSha(64, 'a');

json validFeed() {
  return {{"version", "60"}, {"displayVersion", "1.5"}, {"package", "https://example.org/o.deb"},
          {"size", 12},      {"sha256", kSha},          {"releaseNotes", "https://example.org/1.5"}};
}

TEST(SignedFeed, ReadsAValidFeedAndIgnoresOtherKeys) {
  json doc = validFeed();
  doc["later"] = {{"x", 1}};
  auto feed = parseFeed(base::asBytes(doc.dump()));
  ASSERT_TRUE(feed.ok()) << feed.error().text;
  EXPECT_EQ(feed->item, (UpdateItem{"60", "1.5", "https://example.org/1.5"}));
  EXPECT_EQ(feed->package, "https://example.org/o.deb");
  EXPECT_EQ(feed->size, 12u);
  EXPECT_EQ(base::toHex(feed->sha256), kSha);

  // Release notes are the one optional field here: without the key the feed still parses and the
  // text is empty.
  doc.erase("releaseNotes");
  feed = parseFeed(base::asBytes(doc.dump()));
  ASSERT_TRUE(feed.ok()) << feed.error().text;
  EXPECT_EQ(feed->item.releaseNotes, "");
}

TEST(SignedFeed, RefusesAFeedWithAnyFieldWrong) {
  struct Case {
    const char* key;
    json value;  // null: the key is left out
  };
  // Wrong types are refused, not converted: 60 as a number is no version and "12" as text is no
  // size. The largest size tried is 2^30 + 1, one byte over 1 GiB. The digest fails both when it
  // is too short and when it has 64 characters that are not hex.
  const Case cases[] = {
      {"version", nullptr},
      {"version", 60},
      {"version", ""},
      {"version", "60\nUpdate gefunden"},  // would forge a second log line
      {"version", std::string(65, '6')},
      {"displayVersion", nullptr},
      {"displayVersion", "1.5\x7f"},
      {"package", nullptr},
      {"package", "http://example.org/o.deb"},
      {"package", "file:///etc/passwd"},
      {"size", nullptr},
      {"size", 0},
      {"size", -5},
      {"size", 12.5},
      {"size", "12"},
      {"size", 1073741825},
      {"sha256", nullptr},
      {"sha256", "abcd"},
      {"sha256", std::string(64, 'g')},
      {"releaseNotes", 5},
  };
  for (const auto& c : cases) {
    json doc = validFeed();
    // Null stands for a missing key, so it has to be erased; storing it would test a JSON null
    // instead.
    if (c.value.is_null()) {
      doc.erase(c.key);
    } else {
      doc[c.key] = c.value;
    }
    SCOPED_TRACE(doc.dump());
    EXPECT_FALSE(parseFeed(base::asBytes(doc.dump())).ok());
  }
  // Input cut off in the middle and valid JSON that is not an object both come back as errors.
  EXPECT_FALSE(parseFeed(base::asBytes(std::string("{\"version\": "))).ok());
  EXPECT_FALSE(parseFeed(base::asBytes(std::string("[1, 2]"))).ok());
}

TEST(SignedFeed, OnlyTheReleaseKeysSignatureOverTheExactBytesVerifies) {
  test::SigningKey key;
  test::SigningKey other;
  const std::string document = validFeed().dump();
  // The signature covers the document's bytes, so the same string is used for signing and
  // verifying; dumping a changed object would give other bytes.
  auto signature = parseSignatureFile(base::asBytes("  \n" + key.signatureFile(document) + " \r\n"));
  ASSERT_TRUE(signature.has_value()) << "blanks and line breaks around the Base64 are allowed";
  EXPECT_TRUE(verifySignature(base::asBytes(document), *signature, key.publicKey()));

  // Each refusal below differs from the accepted call in one input: the document, the key, one bit
  // of the signature, or an empty key.
  std::string altered = document;
  altered[altered.find("1.5")] = '9';
  EXPECT_FALSE(verifySignature(base::asBytes(altered), *signature, key.publicKey()));
  EXPECT_FALSE(verifySignature(base::asBytes(document), *signature, other.publicKey()));
  base::Bytes flipped = *signature;
  flipped[10] ^= 0x01;
  EXPECT_FALSE(verifySignature(base::asBytes(document), flipped, key.publicKey()));
  EXPECT_FALSE(verifySignature(base::asBytes(document), *signature, base::Bytes{}));

  // Well-formed Base64 is not enough: these 63 bytes decode but have the wrong length for a
  // signature.
  EXPECT_FALSE(parseSignatureFile(base::asBytes(base::encodeBase64(base::Bytes(63, 1)))).has_value());
  EXPECT_FALSE(parseSignatureFile(base::asBytes("not base64 at all")).has_value());
}

TEST(SignedFeed, NewerMeansALaterDisplayVersionOrTheSameOneRebuilt) {
  struct Case {
    UpdateItem offered;
    std::strong_ordering expected;
  };
  // Compared with installed 1.4 (57). The display version decides first and its parts count as
  // numbers, so 1.10 beats 1.4 even with build 1. Only on a tie does the build decide: 60 is
  // newer, 12 older.
  const Case cases[] = {
      {{"60", "1.5", ""}, std::strong_ordering::greater}, {{"58", "1.4", ""}, std::strong_ordering::greater},
      {{"57", "1.4", ""}, std::strong_ordering::equal},   {{"12", "1.4", ""}, std::strong_ordering::less},
      {{"99", "1.3", ""}, std::strong_ordering::less},    {{"1", "1.10", ""}, std::strong_ordering::greater},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offered.displayVersion + " (" + c.offered.version + ")");
    EXPECT_EQ(compareVersions(c.offered, "1.4", "57"), c.expected);
  }
  // An empty installed build does no harm when the display versions already differ.
  EXPECT_EQ(compareVersions({"1", "1.10", ""}, "1.9", ""), std::strong_ordering::greater);
}

TEST(SignedFeed, Sha256OverPiecesIsTheDigestOfTheWhole) {
  Sha256 sha;
  sha.update(base::asBytes("ab"));
  // An empty piece must leave the running digest unchanged.
  sha.update(base::asBytes(""));
  sha.update(base::asBytes("c"));
  // FIPS 180-2, appendix B.1
  EXPECT_EQ(base::toHex(sha.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace orv::platform::linux_::internal
