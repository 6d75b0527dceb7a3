#include "base/Base64.h"

#include <gtest/gtest.h>

namespace orv::base {
namespace {

TEST(Base64, Rfc4648Vectors) {
  struct Case {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(encodeBase64(asBytes(c.plain)), c.encoded);
    auto decoded = decodeBase64(c.encoded);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(asText(*decoded), c.plain);
  }
  Bytes all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  std::string text = encodeBase64(all);
  EXPECT_NE(text.find('+'), std::string::npos);
  EXPECT_NE(text.find('/'), std::string::npos);
  EXPECT_EQ(decodeBase64(text), all);
}

TEST(Base64, DecodingIsStrict) {
  const char* rejected[] = {
      "Zg",          // padding missing
      "Zg=",         // length not a multiple of 4
      "Zm9v\nYmFy",  // a line break
      "Zm9v YmFy",   // a blank
      "Zm9v-_==",    // the URL-safe alphabet
      "Zg==Zm9v",    // padding before the end
      "Z===",        // too much padding
      "====",
      "Zh==",  // unused bits set
      "Zm9=",       "Zm=v",
  };
  for (const char* text : rejected) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decodeBase64(text), std::nullopt);
  }
}

}  // namespace
}  // namespace orv::base
