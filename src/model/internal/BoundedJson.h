#pragma once
// Reading and writing JSON text through nlohmann/json, with the rules the wire needs.

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/Bytes.h"

namespace orv::model::internal {

// The document in `text`, or none when it is larger than `maxBytes`, nests objects and
// arrays deeper than `maxDepth`, holds more than `maxValues` values (objects, arrays and
// scalars, the outermost one included; keys do not count), is not one well-formed JSON
// value (trailing bytes, ill-formed UTF-8, a lone surrogate escape, a number out of double
// range) or repeats a key inside one object. Never throws.
std::optional<nlohmann::json> parseBounded(base::ByteView text, std::size_t maxBytes, std::size_t maxDepth,
                                           std::size_t maxValues);

// Compact text of `value`: no blanks, keys in the object's order, integers exact,
// doubles in their shortest round-trip form, "/" escaped as "\/", ill-formed UTF-8 in
// strings replaced by U+FFFD. Non-finite numbers and strings of 2 GiB or more must not
// be in `value`.
std::string writeCompact(const nlohmann::ordered_json& value);

}  // namespace orv::model::internal
