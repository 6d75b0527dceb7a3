#pragma once
// The JSON form of control messages and device cards.
//
// Writing: compact UTF-8, a message is an object with one key, its name, holding an
// object with the payload (a single unlabelled value under "_0", `{}` for none); bytes
// are standard Base64, single floats are written in their shortest form, "/" in strings
// as "\/". A message with a number that is not finite, or whose text would be larger
// than a peer reads (kMaxControlBytes), cannot be written: nothing.
//
// Reading never trusts the text: it is refused when it is larger than the size limit,
// nested deeper than the depth limit, holds more values than the value limit, is not
// well-formed UTF-8 (lone surrogates too), has a key twice in one object, or does not
// match the form: exactly one known message name among the top-level keys (others are
// ignored), its value an object, every payload key present with the right JSON type,
// integers without fraction and in their type's range, Base64 strict. Keys beyond the
// payload's are ignored. Nothing throws; a refusal is an empty optional, and the caller
// drops the frame without a word.
//
// Thread-safe: the functions share no state.

#include <cstddef>
#include <optional>
#include <string>

#include "base/Bytes.h"
#include "model/Control.h"
#include "model/DeviceInfo.h"

namespace orv::model {

// The largest control frame a connection accepts (128 MiB).
inline constexpr std::size_t kMaxControlBytes = std::size_t{1} << 27;
// The deepest nesting of objects and arrays read; our own messages need 4.
inline constexpr std::size_t kMaxJsonDepth = 32;
// The most values one text may hold. A parsed value takes tens of bytes, so a text of
// small values would cost about twenty times its size; our own messages hold fewer than a
// hundred.
inline constexpr std::size_t kMaxJsonValues = std::size_t{1} << 16;

std::optional<std::string> encodeControl(const Control& message);
std::optional<Control> decodeControl(base::ByteView text);

std::optional<std::string> encodeDeviceInfo(const DeviceInfo& card);
std::optional<DeviceInfo> decodeDeviceInfo(base::ByteView text);

}  // namespace orv::model
