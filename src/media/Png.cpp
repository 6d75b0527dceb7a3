#include "media/Png.h"

#include <png.h>

#include <cstring>
#include <string>

namespace orv::media {
namespace {

using base::Errc;
using base::makeError;

// libpng's simplified interface keeps its state in the png_image; this frees it on every
// way out.
struct ImageGuard {
  png_image image{};
  ImageGuard() { image.version = PNG_IMAGE_VERSION; }
  ~ImageGuard() { png_image_free(&image); }
  ImageGuard(const ImageGuard&) = delete;
  ImageGuard& operator=(const ImageGuard&) = delete;
  std::string message() const { return image.message; }
};

}  // namespace

base::Result<base::Bytes> encodePng(const RgbaImage& picture) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() !=
          static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4) {
    return makeError(Errc::invalidInput, "the picture's pixels do not match its size");
  }
  ImageGuard g;
  g.image.width = static_cast<png_uint_32>(picture.width);
  g.image.height = static_cast<png_uint_32>(picture.height);
  g.image.format = PNG_FORMAT_RGBA;
  const png_int_32 stride = picture.width * 4;
  png_alloc_size_t size = 0;
  // First the size, then the file.
  if (png_image_write_to_memory(&g.image, nullptr, &size, 0, picture.pixels.data(), stride, nullptr) == 0) {
    return makeError(Errc::failed, "PNG: " + g.message());
  }
  base::Bytes out(size);
  if (png_image_write_to_memory(&g.image, out.data(), &size, 0, picture.pixels.data(), stride, nullptr) ==
      0) {
    return makeError(Errc::failed, "PNG: " + g.message());
  }
  out.resize(size);
  return out;
}

base::Result<RgbaImage> decodePng(base::ByteView png, int maxWidth, int maxHeight) {
  ImageGuard g;
  if (png.empty() || png_image_begin_read_from_memory(&g.image, png.data(), png.size()) == 0) {
    return makeError(Errc::invalidInput, "not a PNG file: " + g.message());
  }
  // The header's size, before any pixel memory.
  if (g.image.width == 0 || g.image.height == 0 || g.image.width > static_cast<png_uint_32>(maxWidth) ||
      g.image.height > static_cast<png_uint_32>(maxHeight)) {
    return makeError(Errc::invalidInput, "the PNG picture is " + std::to_string(g.image.width) + "x" +
                                             std::to_string(g.image.height) + ", more than " +
                                             std::to_string(maxWidth) + "x" + std::to_string(maxHeight));
  }
  g.image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = static_cast<int>(g.image.width);
  out.height = static_cast<int>(g.image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(g.image));
  if (png_image_finish_read(&g.image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    return makeError(Errc::invalidInput, "damaged PNG file: " + g.message());
  }
  return out;
}

}  // namespace orv::media
