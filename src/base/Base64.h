#pragma once
// Standard Base64 (RFC 4648 section 4: "+" and "/", "=" padding, no line breaks).

#include <optional>
#include <string>
#include <string_view>

#include "base/Bytes.h"

namespace orv::base {

std::string encodeBase64(ByteView bytes);

// Strict: the text must be exactly what encodeBase64 writes for some bytes. A length
// that is not a multiple of 4, a character outside the alphabet (a line break or a blank
// too), padding anywhere but at the end, or set bits in the unused low bits of the last
// character give nothing.
std::optional<Bytes> decodeBase64(std::string_view text);

}  // namespace orv::base
