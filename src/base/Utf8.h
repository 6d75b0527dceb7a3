#pragma once
// The program's one UTF-8 decoder, and UTF-8 repair: text that comes from files or peers
// becomes valid UTF-8 before it is shown, logged or put into JSON.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orv::base {

// The scalar value at `at`, and `at` moved past it. An ill-formed sequence gives nothing
// and moves `at` past its maximal subpart (at least one byte): the Unicode standard's
// recommended practice, as the decoders of browsers do it. `at` must be before the end.
inline std::optional<char32_t> nextScalar(std::string_view bytes, std::size_t& at) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  // Length, the lead's bits and the allowed range of the second byte (Unicode table 3-7).
  std::size_t length = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    ++at;
    return std::nullopt;
  }
  auto value = static_cast<char32_t>(lead & (0x7F >> length));
  std::size_t k = 1;
  for (; k < length && at + k < bytes.size(); ++k) {
    const unsigned char c = byte(at + k);
    if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) break;
    value = (value << 6) | (c & 0x3F);
  }
  at += k;
  if (k < length) return std::nullopt;  // the lead and the continuation bytes that fitted
  return value;
}

// The text with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
// subpart.
std::string validUtf8(std::string_view bytes);

// The longest prefix of `text` (valid UTF-8) with at most `maxBytes` bytes that ends on a
// character boundary.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

}  // namespace orv::base
