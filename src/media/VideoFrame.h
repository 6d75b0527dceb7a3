#pragma once
// One 4:2:0 picture: what the capture hands the encoder and what the decoder hands the
// view, and the pool the capture draws its pictures from.
//
// The capture always writes video range BT.709 (primaries, transfer and matrix) and
// converts once, so the encoder reads the planes as they are; a decoded picture carries
// the colour description of its stream. A frame goes back to its pool
// when the last FramePtr to it goes; the pool's capacity is the number of pictures that may
// be between capture and encoder at once (the capture skips a grab while all are out).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace orv::media {

enum class PixelFormat {
  nv12,  // 8 bit: Y plane, then one plane of interleaved Cb Cr
  i420,  // 8 bit: Y, Cb and Cr planes
  p010,  // 10 bit in 16-bit little-endian words, value in the high bits: Y, interleaved Cb Cr
  i010,  // 10 bit in 16-bit little-endian words, value in the low bits: Y, Cb and Cr planes
};

// The matrix that turns Y'CbCr back into R'G'B'.
enum class ColourMatrix { bt709, bt601, bt2020 };

const char* pixelFormatName(PixelFormat format);
bool isTenBit(PixelFormat format);
// 2 for nv12 and p010, 3 for the planar formats.
int planeCount(PixelFormat format);

struct VideoFrame {
  int width = 0;
  int height = 0;
  PixelFormat format = PixelFormat::nv12;
  // Y first, then chroma; unused planes are null. Rows are `strides[i]` bytes apart.
  std::array<std::uint8_t*, 3> planes{};
  std::array<int, 3> strides{};
  ColourMatrix matrix = ColourMatrix::bt709;
  bool fullRange = false;  // false: video range (Y 16..235, C 16..240 at 8 bit)
  // Seconds on the media clock (base::Clock::steady()) when the picture was grabbed.
  double timestamp = 0;

  // Width and height in samples of plane i (chroma planes are half size, rounded up).
  int planeWidth(int i) const;
  int planeHeight(int i) const;
};

// Shared so that a frame can wait in the sending session while the encoder still reads
// another one; a FramePtr is never written to once it has been handed on.
using FramePtr = std::shared_ptr<VideoFrame>;

class FramePool : public std::enable_shared_from_this<FramePool> {
 public:
  static std::shared_ptr<FramePool> create(int width, int height, PixelFormat format, std::size_t capacity);

  // A free picture of the pool's size and format (contents undefined), or null while
  // `capacity` pictures are out. Any thread.
  FramePtr acquire();
  std::size_t inUse() const;

  int width() const { return width_; }
  int height() const { return height_; }
  PixelFormat format() const { return format_; }
  std::size_t capacity() const { return capacity_; }

  FramePool(int width, int height, PixelFormat format, std::size_t capacity);  // use create()
  struct Buffer;                                                               // the memory behind one frame

 private:
  void giveBack(std::unique_ptr<Buffer> buffer);

  int width_;
  int height_;
  PixelFormat format_;
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Buffer>> free_;
  std::size_t out_ = 0;
};

// A frame of its own (not pooled), for tests and one-off pictures.
FramePtr makeFrame(int width, int height, PixelFormat format);

}  // namespace orv::media
