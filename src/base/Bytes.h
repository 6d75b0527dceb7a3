/*
 * Gives the other code its byte buffer types and converts integers to and from fixed byte orders.
 * The read and write helpers work on raw pointers and check no length, so the caller must have
 * made sure of 2, 4 or 8 bytes. They go byte by byte, which makes them independent of the
 * machine's byte order and of alignment. The append helpers grow the buffer themselves.
 */
#pragma once
// Byte buffers and the big- and little-endian field access of the wire forms.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::base {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Only a view: the text must outlive it and stay unchanged in place.
inline ByteView asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view asText(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline std::uint16_t readBE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t readBE32(const std::uint8_t* p) {
  // Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 would not
  // fit a signed int.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline std::uint64_t readBE64(const std::uint8_t* p) {
  return (std::uint64_t{readBE32(p)} << 32) | readBE32(p + 4);
}
inline std::uint32_t readLE32(const std::uint8_t* p) {
  // The bytes 78 56 34 12 (hex) give 0x12345678.
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}
inline std::uint64_t readLE64(const std::uint8_t* p) {
  return (std::uint64_t{readLE32(p + 4)} << 32) | readLE32(p);
}

inline void writeBE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
inline void writeBE32(std::uint8_t* p, std::uint32_t v) {
  // The shifts run 24, 16, 8, 0, so the highest byte lands first; the cast drops the rest.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
inline void writeBE64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}
inline void writeLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void writeLE64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// May reallocate `out`, which invalidates views and pointers into it.
inline void appendBE32(Bytes& out, std::uint32_t v) {
  std::array<std::uint8_t, 4> b{};
  writeBE32(b.data(), v);
  out.insert(out.end(), b.begin(), b.end());
}
inline void appendBE64(Bytes& out, std::uint64_t v) {
  std::array<std::uint8_t, 8> b{};
  writeBE64(b.data(), v);
  out.insert(out.end(), b.begin(), b.end());
}

// Lower-case hex, for tests and key fingerprints in logs (never for secret keys).
std::string toHex(ByteView bytes);
// Strict: an odd length or a non-hex digit returns false and leaves `out` alone.
bool fromHex(std::string_view hex, Bytes& out);

}  // namespace orv::base
