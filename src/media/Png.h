#pragma once
// The program's one PNG codec (libpng): the pointer image goes out as PNG and a peer's
// pointer image comes in as PNG. Pictures are 8-bit RGBA, straight (not premultiplied)
// alpha, sRGB, rows top to bottom without padding.
//
// Decoding reads what a peer sent: the size the file declares is checked against the
// caller's bound before any pixel memory is taken, and every fault of the file (a bad
// chunk, a short stream, a checksum) is an error, never a crash. Any thread.

#include <cstdint>
#include <vector>

#include "base/Bytes.h"
#include "base/Result.h"

namespace orv::media {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes: R, G, B, A

  bool operator==(const RgbaImage&) const = default;
};

// The largest pointer image a peer may send, per side, in pixels (a pointer of 256 points
// at twice the density is 512; this leaves room and bounds a picture to 4 MiB).
inline constexpr int kMaxPointerImageSide = 1024;

// A PNG file of the picture. Fails for an empty picture or one whose pixels do not match
// its size.
base::Result<base::Bytes> encodePng(const RgbaImage& image);

// The picture of a PNG file. Fails with invalidInput for anything that is not a complete,
// valid PNG, and for one that declares a width above maxWidth or a height above maxHeight.
base::Result<RgbaImage> decodePng(base::ByteView png, int maxWidth = kMaxPointerImageSide,
                                  int maxHeight = kMaxPointerImageSide);

}  // namespace orv::media
