#pragma once
// UTF-8 repair: text that comes from files or peers becomes valid UTF-8 before it is shown,
// logged or put into JSON.

#include <cstddef>
#include <string>
#include <string_view>

namespace orv::base {

// The text with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
// subpart (the Unicode standard's recommended practice, as decoders of browsers do it).
std::string validUtf8(std::string_view bytes);

// The longest prefix of `text` (valid UTF-8) with at most `maxBytes` bytes that ends on a
// character boundary.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

}  // namespace orv::base
