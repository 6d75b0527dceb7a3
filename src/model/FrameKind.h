#pragma once
// The kind byte at the head of every frame on the peer link.

#include <cstdint>
#include <optional>

namespace orv::model {

enum class FrameKind : std::uint8_t { control = 1, video = 2, audio = 3, handshake = 4 };

inline std::uint8_t rawValue(FrameKind kind) { return static_cast<std::uint8_t>(kind); }

// 1 to 4 give their kind; 0 and 5 to 255 stand for none.
inline std::optional<FrameKind> frameKindFromRaw(std::uint8_t raw) {
  if (raw < 1 || raw > 4) return std::nullopt;
  return static_cast<FrameKind>(raw);
}

}  // namespace orv::model
