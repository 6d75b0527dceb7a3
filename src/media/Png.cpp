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

namespace {

struct WriteState {
  base::Bytes out;
  char message[128] = {};
};

void appendBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  state->out.insert(state->out.end(), data, data + size);
}
void flushNothing(png_structp) {}
[[noreturn]] void writeError(png_structp png, png_const_charp message) {
  auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
  std::strncpy(state->message, message, sizeof state->message - 1);
  png_longjmp(png, 1);
}
void writeWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp: nothing with a destructor lives in this frame.
bool writeRows(WriteState& state, const RgbaImage& picture) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, writeError, writeWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &state, appendBytes, flushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
               8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Pointer images are small and mostly clear: the fastest deflate without row filters
  // makes files about as small as the default, five times faster.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  const auto stride = static_cast<std::size_t>(picture.width) * 4;
  for (int y = 0; y < picture.height; ++y) {
    png_write_row(png, picture.pixels.data() + static_cast<std::size_t>(y) * stride);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

base::Result<base::Bytes> encodePng(const RgbaImage& picture) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() !=
          static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4) {
    return makeError(Errc::invalidInput, "the picture's pixels do not match its size");
  }
  WriteState state;
  state.out.reserve(1024);
  if (!writeRows(state, picture)) return makeError(Errc::failed, std::string("PNG: ") + state.message);
  return std::move(state.out);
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
