#include "media/Png.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace orv::media {
namespace {

using base::Errc;
using base::makeError;

// The most bytes libpng may take for one chunk it keeps whole (a file declares a chunk's
// length before its data, so an unbounded reader would allocate what a peer claims), and
// the most ancillary chunks it keeps.
constexpr png_alloc_size_t kMaxChunkBytes = 256 * 1024;
constexpr png_uint_32 kMaxKeptChunks = 16;

// Ancillary chunks a pointer image does not need; they are skipped unread (text and
// profiles are the ones that decompress into memory).
constexpr png_byte kSkippedChunks[] = {'i', 'C', 'C', 'P', 0, 'i', 'T', 'X', 't', 0, 't', 'E', 'X', 't', 0,
                                       'z', 'T', 'X', 't', 0, 's', 'P', 'L', 'T', 0, 'e', 'X', 'I', 'f', 0};

// Where libpng's callbacks keep their state. libpng reports errors by longjmp back into the
// function that called setjmp, so those functions keep nothing with a destructor in their
// own frame: what they fill lives in the caller's.
struct Io {
  base::ByteView in;
  std::size_t at = 0;
  base::Bytes out;
  char message[128] = {};
};

[[noreturn]] void onError(png_structp png, png_const_charp message) {
  auto* io = static_cast<Io*>(png_get_error_ptr(png));
  std::strncpy(io->message, message, sizeof io->message - 1);
  png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

void appendBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* io = static_cast<Io*>(png_get_io_ptr(png));
  io->out.insert(io->out.end(), data, data + size);
}
void flushNothing(png_structp) {}

void takeBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* io = static_cast<Io*>(png_get_io_ptr(png));
  if (size > io->in.size() - io->at) png_error(png, "the file ends early");
  std::memcpy(data, io->in.data() + io->at, size);
  io->at += size;
}

bool writeRows(Io& io, const RgbaImage& picture) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, onError, onWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &io, appendBytes, flushNothing);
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

enum class ReadResult { ok, damaged, tooLarge };

// Reads the header, checks the declared size against the bound, then (only then) sizes
// `out` and decodes into it as 8-bit RGBA.
ReadResult readRows(Io& io, int maxWidth, int maxHeight, RgbaImage& out, std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, onError, onWarning);
  if (png == nullptr) return ReadResult::damaged;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return ReadResult::damaged;
  }
  png_set_read_fn(png, &io, takeBytes);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_chunk_cache_max(png, kMaxKeptChunks);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, sizeof kSkippedChunks / 5);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  out.width = static_cast<int>(std::min<png_uint_32>(width, 0x7FFFFFFF));
  out.height = static_cast<int>(std::min<png_uint_32>(height, 0x7FFFFFFF));
  if (width == 0 || height == 0 || width > static_cast<png_uint_32>(maxWidth) ||
      height > static_cast<png_uint_32>(maxHeight)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return ReadResult::tooLarge;
  }

  // Every colour type and depth to 8-bit RGBA.
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4)
    png_error(png, "unexpected row layout");

  out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    rows[y] = out.pixels.data() + static_cast<std::size_t>(y) * width * 4;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return ReadResult::ok;
}

}  // namespace

base::Result<base::Bytes> encodePng(const RgbaImage& picture) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() !=
          static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4) {
    return makeError(Errc::invalidInput, "the picture's pixels do not match its size");
  }
  Io io;
  io.out.reserve(1024);
  if (!writeRows(io, picture)) return makeError(Errc::failed, std::string("PNG: ") + io.message);
  return std::move(io.out);
}

base::Result<RgbaImage> decodePng(base::ByteView png, int maxWidth, int maxHeight) {
  if (png.size() < 8 || png_sig_cmp(png.data(), 0, 8) != 0)
    return makeError(Errc::invalidInput, "not a PNG file");
  Io io;
  io.in = png;
  RgbaImage out;
  std::vector<png_bytep> rows;
  switch (readRows(io, maxWidth, maxHeight, out, rows)) {
    case ReadResult::ok:
      return out;
    case ReadResult::tooLarge:
      return makeError(Errc::invalidInput, "the PNG picture is " + std::to_string(out.width) + "x" +
                                               std::to_string(out.height) + ", more than " +
                                               std::to_string(maxWidth) + "x" + std::to_string(maxHeight));
    case ReadResult::damaged:
      break;
  }
  return makeError(Errc::invalidInput, std::string("damaged PNG file: ") + io.message);
}

}  // namespace orv::media
