#pragma once
// What the program asks of Unicode beyond decoding (base/Utf8.h), through ICU: character
// categories, user-perceived characters (extended grapheme clusters) and lower-casing.
// Every function takes valid UTF-8 and is safe on any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace orv::base {

// A control or format character (general category Cc or Cf).
bool isControlOrFormat(char32_t scalar);

// The number of user-perceived characters; a text ICU cannot segment counts its bytes.
std::size_t graphemeCount(std::string_view text);
// The last boundary between user-perceived characters at or before byte `offset`.
std::size_t graphemeBoundaryAtOrBefore(std::string_view text, std::size_t offset);

// The byte length of the first `count` user-perceived characters (the whole text when it
// has no more); a text ICU cannot segment counts its bytes.
std::size_t graphemePrefixLength(std::string_view text, std::size_t count);

// Full lower-casing in no particular language (the Kelvin sign becomes "k").
std::string lowercase(std::string_view text);

}  // namespace orv::base
