// The PNG codec: pictures come back as they went in, and a file from a peer that is
// damaged or too large is refused before it costs memory.

#include "media/Png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>

namespace orv::media {
namespace {

RgbaImage testPicture(int w, int h) {
  RgbaImage p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4))};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      auto* px = &p.pixels[static_cast<std::size_t>((y * w + x) * 4)];
      px[0] = static_cast<std::uint8_t>(x * 7);
      px[1] = static_cast<std::uint8_t>(y * 13);
      px[2] = static_cast<std::uint8_t>(x ^ y);
      px[3] = static_cast<std::uint8_t>((x + y) % 3 == 0 ? 0 : 40 * (x % 7));  // clear and partly clear
    }
  }
  return p;
}

// CRC-32 of PNG chunks (ISO 3309), to forge headers.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// The file with its IHDR declaring another size (the CRC made to match).
base::Bytes withDeclaredSize(base::Bytes png, std::uint32_t w, std::uint32_t h) {
  // Signature (8), length (4), "IHDR" (4), width, height ...
  base::writeBE32(&png[16], w);
  base::writeBE32(&png[20], h);
  base::writeBE32(&png[29], crc32(&png[12], 17));
  return png;
}

TEST(PngTest, PicturesComeBackAsTheyWentIn) {
  for (auto [w, h] : {std::pair{1, 1}, {16, 16}, {24, 32}, {64, 64}, {1024, 3}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    auto picture = testPicture(w, h);
    auto png = encodePng(picture);
    ASSERT_TRUE(png.ok()) << png.error().text;
    ASSERT_GT(png->size(), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(png->begin(), png->begin() + 4),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
    auto back = decodePng(*png);
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_EQ(*back, picture);
  }
}

TEST(PngTest, OtherPixelFormatsDecodeToRgba) {
  // A grey file without alpha, as another encoder may write it.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 3;
  image.height = 1;
  image.format = PNG_FORMAT_GRAY;
  const std::uint8_t grey[] = {0, 128, 255};
  png_alloc_size_t size = 0;
  ASSERT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, grey, 3, nullptr), 0);
  base::Bytes file(size);
  ASSERT_NE(png_image_write_to_memory(&image, file.data(), &size, 0, grey, 3, nullptr), 0);
  png_image_free(&image);
  auto back = decodePng(file);
  ASSERT_TRUE(back.ok()) << back.error().text;
  EXPECT_EQ(back->pixels, (std::vector<std::uint8_t>{0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}));
}

TEST(PngTest, BadFilesAreRefused) {
  auto good = encodePng(testPicture(16, 16));
  ASSERT_TRUE(good.ok());
  base::Bytes truncated(good->begin(), good->begin() + static_cast<std::ptrdiff_t>(good->size() / 2));
  base::Bytes flipped = *good;
  flipped[flipped.size() - 20] ^= 0x5A;  // inside the image data: its CRC no longer matches
  base::Bytes garbage(200, 0x42);
  // After the header, a chunk whose length field claims 1.2 GB (the bytes "IDAT").
  base::Bytes hugeChunk(good->begin(), good->begin() + 33);
  for (char c : std::string("IDATzTXtIDAT")) hugeChunk.push_back(static_cast<std::uint8_t>(c));
  struct Case {
    const char* name;
    base::Bytes bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"not a PNG", garbage},
      {"only the signature", base::Bytes(good->begin(), good->begin() + 8)},
      {"cut in half", truncated},
      {"damaged data", flipped},
      {"zero width", withDeclaredSize(*good, 0, 16)},
      {"a chunk claiming 1.2 GB", hugeChunk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decodePng(c.bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, base::Errc::invalidInput);
  }
  EXPECT_FALSE(encodePng(RgbaImage{}).ok());
  EXPECT_FALSE(encodePng(RgbaImage{2, 2, std::vector<std::uint8_t>(15)}).ok());
}

TEST(PngTest, TheDeclaredSizeIsBoundedBeforeDecoding) {
  auto small = encodePng(testPicture(4, 4));
  ASSERT_TRUE(small.ok());
  // Headers that claim more than the bound, one of them absurdly large: refused on the
  // header alone (the data behind them is that of a 4x4 picture).
  for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{1025, 1}, {1, 1025}, {100000, 100000}}) {
    auto r = decodePng(withDeclaredSize(*small, w, h));
    ASSERT_FALSE(r.ok()) << w << "x" << h;
    EXPECT_NE(r.error().text.find("more than 1024x1024"), std::string::npos) << r.error().text;
  }
  // At the bound itself a real picture decodes; a caller's own bound holds too.
  auto edge = encodePng(RgbaImage{1024, 1024, std::vector<std::uint8_t>(1024 * 1024 * 4, 0x80)});
  ASSERT_TRUE(edge.ok());
  EXPECT_TRUE(decodePng(*edge).ok());
  EXPECT_FALSE(decodePng(*edge, 512, 1024).ok());
}

}  // namespace
}  // namespace orv::media
