/*
 * Repairs UTF-8 by copying the sequences nextScalar() accepts and substituting the rest, and cuts
 * valid text without splitting a character.
 */
#include "base/Utf8.h"

namespace orv::base {

std::string validUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t start = i;
    if (nextScalar(bytes, i)) {
      out.append(bytes.substr(start, i - start));
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[end] is the first byte left out: "aé" with maxBytes 2 steps back from 2 to 1 and gives
  // "a".
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace orv::base
