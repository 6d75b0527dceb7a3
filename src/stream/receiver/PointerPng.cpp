#include <array>
#include <cstring>

#include "stream/receiver/VideoView.h"

namespace orv::stream {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The width and height that a PNG declares in its first chunk (IHDR), which the format
// requires to come right after the signature; none when the bytes do not start that way.
std::optional<std::pair<std::uint32_t, std::uint32_t>> declaredSize(base::ByteView png) {
  // signature, chunk length (13), "IHDR", width, height
  if (png.size() < 8 + 4 + 4 + 8) return std::nullopt;
  if (std::memcmp(png.data(), kPngSignature.data(), kPngSignature.size()) != 0) return std::nullopt;
  if (base::readBE32(png.data() + 8) != 13 || std::memcmp(png.data() + 12, "IHDR", 4) != 0)
    return std::nullopt;
  return std::pair{base::readBE32(png.data() + 16), base::readBE32(png.data() + 20)};
}

}  // namespace

std::optional<PointerImage> decodePointerPng(base::ByteView png) {
  auto size = declaredSize(png);
  if (!size || size->first == 0 || size->second == 0) return std::nullopt;
  if (size->first > kMaxPointerImageSide || size->second > kMaxPointerImageSide) return std::nullopt;
  return std::nullopt;
}

}  // namespace orv::stream
