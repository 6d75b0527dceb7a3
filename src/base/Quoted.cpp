/*
 * Both public forms share escape(), which repairs the UTF-8 first, then decodes it scalar by
 * scalar and either escapes a scalar or copies its original bytes. quotedList() builds on
 * quoted().
 */
#include "base/Quoted.h"

#include <cstdint>

#include "base/Utf8.h"

namespace orv::base {
namespace {

// U+061C ARABIC LETTER MARK, U+200E/F (LRM, RLM), U+202A-E (embeddings and overrides),
// U+2066-9 (isolates).
bool isBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Tests decoded scalars, not bytes: 0x80 to 0x9F also occur as continuation bytes inside ordinary
// characters, which must stay whole.
bool mustEscape(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || isBidiControl(c); }

void appendEscape(std::string& out, char32_t c) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string digits;
  // Takes the lowest hex digit first and inserts each in front, so 0x1B gives "B", then "1B". The
  // test comes last so that U+0000 still yields one digit.
  do {
    digits.insert(digits.begin(), kHex[c & 0xF]);
    c >>= 4;
  } while (c != 0);
  out += "\\u{";
  out += digits;
  out += '}';
}

// Calls emit(scalar, its UTF-8 bytes) for every scalar of valid UTF-8.
template <class F>
void forEachScalar(std::string_view valid, F emit) {
  std::size_t i = 0;
  while (i < valid.size()) {
    auto lead = static_cast<unsigned char>(valid[i]);
    // The lead byte alone decides the length, and the bytes after it are read without a bounds
    // check; this relies on the text being valid UTF-8.
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1   ? lead
                 : length == 2 ? (lead & 0x1F)
                 : length == 3 ? (lead & 0x0F)
                               : (lead & 0x07);
    // Each continuation byte adds six bits: E2 80 AE starts as 2, becomes 0x80, then 0x202E, a
    // bidi override.
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    emit(c, valid.substr(i, length));
    i += length;
  }
}

std::string escape(std::string_view text, bool quoting) {
  const std::string valid = validUtf8(text);
  std::string out;
  out.reserve(valid.size() + 2);
  forEachScalar(valid, [&](char32_t c, std::string_view bytes) {
    if (mustEscape(c)) {
      appendEscape(out, c);
    } else if (quoting && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += bytes;
    }
  });
  return out;
}

}  // namespace

std::string escapeControls(std::string_view text) { return escape(text, false); }

std::string quoted(std::string_view text) { return "\"" + escape(text, true) + "\""; }

std::string quotedList(std::span<const std::string> items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted(items[i]);
  }
  return out + "]";
}

}  // namespace orv::base
