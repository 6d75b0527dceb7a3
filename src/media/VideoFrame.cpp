/*
 * Lays out 4:2:0 pictures in aligned memory and recycles them through a bounded pool. A picture is
 * one heap block holding all its planes, kept in a Buffer beside the VideoFrame that points into
 * it. Acquiring takes a returned Buffer or allocates one; the FramePtr's deleter then carries the
 * Buffer and hands it back. One mutex guards the free list and the count of pictures out.
 */
#include "media/VideoFrame.h"

#include <cstdlib>
#include <new>

namespace orv::media {
namespace {

// Rows start on 64-byte boundaries: whole cache lines, and what SIMD loads like.
constexpr std::size_t kAlign = 64;

// Rounds up to a multiple of 64: 1920 stays 1920, 1921 becomes 1984.
std::size_t alignUp(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

struct AlignedFree {
  void operator()(std::uint8_t* p) const { std::free(p); }
};

}  // namespace

const char* pixelFormatName(PixelFormat format) {
  switch (format) {
    case PixelFormat::nv12:
      return "nv12";
    case PixelFormat::i420:
      return "i420";
    case PixelFormat::p010:
      return "p010";
    case PixelFormat::i010:
      return "i010";
  }
  return "?";
}

bool isTenBit(PixelFormat format) { return format == PixelFormat::p010 || format == PixelFormat::i010; }

int planeCount(PixelFormat format) {
  return format == PixelFormat::nv12 || format == PixelFormat::p010 ? 2 : 3;
}

int VideoFrame::planeWidth(int i) const {
  if (i == 0) return width;
  // Rounding up gives an odd last column its own chroma sample: width 1921 has 961 per component,
  // so an nv12 chroma row holds 1922 samples.
  int half = (width + 1) / 2;
  return planeCount(format) == 2 ? 2 * half : half;  // interleaved chroma: Cb and Cr per pair
}

int VideoFrame::planeHeight(int i) const { return i == 0 ? height : (height + 1) / 2; }

struct FramePool::Buffer {
  std::unique_ptr<std::uint8_t, AlignedFree> memory;
  VideoFrame frame;
};

namespace {

std::unique_ptr<FramePool::Buffer> allocate(int width, int height, PixelFormat format);

}  // namespace

FramePool::FramePool(int width, int height, PixelFormat format, std::size_t capacity)
    : width_(width), height_(height), format_(format), capacity_(capacity) {}

std::shared_ptr<FramePool> FramePool::create(int width, int height, PixelFormat format,
                                             std::size_t capacity) {
  // weak_from_this() in acquire() needs the pool to be owned by a shared_ptr; otherwise no buffer
  // would find its way back.
  return std::make_shared<FramePool>(width, height, format, capacity);
}

FramePtr FramePool::acquire() {
  std::unique_ptr<Buffer> buffer;
  {
    // Checking the limit and counting the picture under one lock keeps two threads from both
    // taking the last place. The slower allocation runs after the lock is released.
    std::lock_guard lock(mutex_);
    if (out_ >= capacity_) return nullptr;
    ++out_;
    if (!free_.empty()) {
      buffer = std::move(free_.back());
      free_.pop_back();
    }
  }
  if (!buffer) buffer = allocate(width_, height_, format_);
  VideoFrame* frame = &buffer->frame;
  frame->timestamp = 0;
  // The deleter owns the buffer until it hands it back; a pool that is gone by then
  // simply lets it be freed.
  return FramePtr(frame, [pool = weak_from_this(), held = buffer.release()](VideoFrame*) {
    // The VideoFrame lives inside the Buffer, so the pointer argument is ignored and the Buffer is
    // what gets returned or freed.
    std::unique_ptr<Buffer> back(held);
    if (auto p = pool.lock()) p->giveBack(std::move(back));
  });
}

void FramePool::giveBack(std::unique_ptr<Buffer> buffer) {
  std::lock_guard lock(mutex_);
  --out_;
  free_.push_back(std::move(buffer));
}

std::size_t FramePool::inUse() const {
  std::lock_guard lock(mutex_);
  return out_;
}

namespace {

std::unique_ptr<FramePool::Buffer> allocate(int width, int height, PixelFormat format) {
  auto buffer = std::make_unique<FramePool::Buffer>();
  VideoFrame& f = buffer->frame;
  f.width = width;
  f.height = height;
  f.format = format;
  std::size_t sampleBytes = isTenBit(format) ? 2 : 1;
  std::array<std::size_t, 3> offsets{};
  std::size_t total = 0;
  for (int i = 0; i < planeCount(format); ++i) {
    // Strides count bytes and are multiples of 64, so the plane offsets are too and each plane
    // starts aligned like the first.
    auto stride = alignUp(static_cast<std::size_t>(f.planeWidth(i)) * sampleBytes);
    f.strides[static_cast<std::size_t>(i)] = static_cast<int>(stride);
    offsets[static_cast<std::size_t>(i)] = total;
    total += stride * static_cast<std::size_t>(f.planeHeight(i));
  }
  auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(kAlign, alignUp(total)));
  if (memory == nullptr) throw std::bad_alloc();
  buffer->memory.reset(memory);
  for (int i = 0; i < planeCount(format); ++i) {
    f.planes[static_cast<std::size_t>(i)] = memory + offsets[static_cast<std::size_t>(i)];
  }
  return buffer;
}

}  // namespace

FramePtr makeFrame(int width, int height, PixelFormat format) {
  auto buffer = allocate(width, height, format);
  VideoFrame* frame = &buffer->frame;
  return FramePtr(frame, [held = buffer.release()](VideoFrame*) { delete held; });
}

}  // namespace orv::media
