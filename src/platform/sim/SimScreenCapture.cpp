/*
 * Simulates screen capture on a pixel array in memory. start() registers a stream and sends it a
 * first picture; paint() and retarget() change pixels or area and then call deliver(), which
 * copies the stream's area into a pooled frame and hands it to onFrame. The owner's mutex guards
 * the pixels, the stream list and each stream's area and running flag. It is released before any
 * callback, so a callback may call back into the capture.
 */
#include "platform/sim/SimScreenCapture.h"

#include <algorithm>

#include "media/PixelConvert.h"

namespace orv::platform::sim {

// The callbacks and the pool are set before the stream joins the list and stay unchanged, so they
// are read without the lock. Once running is false it stays false.
struct SimScreenCapture::Stream {
  explicit Stream(const CaptureConfig& c) : config(c) {}
  CaptureConfig config;  // source under the owner's mutex
  CaptureCallbacks callbacks;
  std::shared_ptr<media::FramePool> pool;
  bool running = true;
};

// The handle a caller holds. Its weak pointer does not keep the capture alive: once the owner is
// gone, stop() does nothing and retarget() fails. Stopping through the handle does not call
// onStopped, and stopping twice is harmless because the second erase finds nothing.
class SimCaptureStream final : public CaptureStream {
 public:
  SimCaptureStream(std::weak_ptr<SimScreenCapture> owner, std::shared_ptr<SimScreenCapture::Stream> s)
      : owner_(std::move(owner)), s_(std::move(s)) {}
  ~SimCaptureStream() override { stop(); }
  void stop() override {
    auto owner = owner_.lock();
    if (!owner) return;
    std::lock_guard lock(owner->mutex_);
    s_->running = false;
    std::erase(owner->streams_, s_);
  }
  base::Status retarget(const PixelRect& source) override {
    auto owner = owner_.lock();
    if (!owner) return base::makeError(base::Errc::failed, "the capture has stopped");
    return owner->retarget(s_, source);
  }

 private:
  std::weak_ptr<SimScreenCapture> owner_;
  std::shared_ptr<SimScreenCapture::Stream> s_;
};

SimScreenCapture::SimScreenCapture(int desktopWidth, int desktopHeight)
    : width_(desktopWidth),
      height_(desktopHeight),
      pixels_(static_cast<std::size_t>(desktopWidth) * static_cast<std::size_t>(desktopHeight)) {}

// The right and bottom edges are exclusive: on a desktop 1920 wide, x = 1820 with width 100 ends
// at 1920 and fits, while x = 1821 does not.
bool SimScreenCapture::onDesktop(const PixelRect& r) const {
  return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= width_ &&
         r.y + r.height <= height_;
}

base::Result<std::unique_ptr<CaptureStream>> SimScreenCapture::start(const CaptureConfig& config,
                                                                     CaptureCallbacks callbacks) {
  const PixelRect& r = config.source;
  if (!onDesktop(r)) return base::makeError(base::Errc::invalidInput, "the area lies outside the desktop");
  auto s = std::make_shared<Stream>(config);
  s->callbacks = std::move(callbacks);
  // Frames get the size of the starting area, which is why retarget() refuses any other size.
  s->pool = media::FramePool::create(r.width, r.height, config.format, config.queueDepth);
  {
    std::lock_guard lock(mutex_);
    streams_.push_back(s);
    ++started_;
  }
  // Runs outside the lock, as deliver() takes it itself. The first onFrame therefore comes before
  // the caller has its stream handle.
  deliver(*s);
  return std::unique_ptr<CaptureStream>(std::make_unique<SimCaptureStream>(weak_from_this(), s));
}

void SimScreenCapture::paint(const PixelRect& where, std::uint32_t bgrx) {
  std::vector<std::shared_ptr<Stream>> touched;
  {
    std::lock_guard lock(mutex_);
    // Clips to the desktop: x = -10 with width 30 gives x0 = 0 and x1 = 20, so 20 pixels are
    // filled per row.
    int x0 = std::max(where.x, 0), y0 = std::max(where.y, 0);
    int x1 = std::min(where.x + where.width, width_), y1 = std::min(where.y + where.height, height_);
    for (int y = y0; y < y1; ++y) {
      std::fill_n(pixels_.begin() + static_cast<std::ptrdiff_t>(y) * width_ + x0, std::max(0, x1 - x0), bgrx);
    }
    for (const auto& s : streams_) {
      const PixelRect& r = s->config.source;
      // Sharing an edge is not touching: a stream over x 100 to 149 gets no picture from a paint
      // with x1 = 100.
      if (x0 < r.x + r.width && x1 > r.x && y0 < r.y + r.height && y1 > r.y) touched.push_back(s);
    }
  }
  for (const auto& s : touched) deliver(*s);
}

void SimScreenCapture::deliver(Stream& s) {
  media::FramePtr frame = s.pool->acquire();
  if (!frame) return;
  {
    std::lock_guard lock(mutex_);
    // The stream may have been stopped since the caller picked it, so the flag is checked again
    // under the lock.
    if (!s.running) return;
    const PixelRect& r = s.config.source;
    // The first pixel of the area: on a desktop 1920 wide, (100, 2) is at index 2 * 1920 + 100 =
    // 3940. The row step passed on is that of the whole desktop, 4 bytes for each pixel.
    const auto* origin = reinterpret_cast<const std::uint8_t*>(
        pixels_.data() + static_cast<std::ptrdiff_t>(r.y) * width_ + r.x);
    media::convertBgrx(origin, width_ * 4, *frame);
  }
  if (s.callbacks.onFrame) s.callbacks.onFrame(std::move(frame));
}

base::Status SimScreenCapture::retarget(const std::shared_ptr<Stream>& s, const PixelRect& source) {
  bool gone = false;
  {
    std::lock_guard lock(mutex_);
    if (!s->running) return base::makeError(base::Errc::failed, "the capture has stopped");
    if (source.width != s->config.source.width || source.height != s->config.source.height) {
      return base::makeError(base::Errc::invalidInput, "a capture moves only to an area of its own size");
    }
    // Leaving the desktop ends the stream and is not counted as a move. The error goes to
    // onStopped and not into the return value.
    gone = !onDesktop(source);
    if (gone) {
      s->running = false;
      std::erase(streams_, s);
    } else {
      s->config.source = source;
      ++moves_;
    }
  }
  if (gone) {
    if (s->callbacks.onStopped) {
      s->callbacks.onStopped(base::makeError(base::Errc::invalidInput, "the area lies outside the desktop"));
    }
    return {};
  }
  deliver(*s);
  return {};
}

void SimScreenCapture::stopAll(const base::Error& why) {
  std::vector<std::shared_ptr<Stream>> ended;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the list in one step, so a stream that a callback starts from onStopped is
    // not ended with the others.
    ended.swap(streams_);
    for (const auto& s : ended) s->running = false;
  }
  for (const auto& s : ended) {
    if (s->callbacks.onStopped) s->callbacks.onStopped(why);
  }
}

int SimScreenCapture::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

int SimScreenCapture::moves() const {
  std::lock_guard lock(mutex_);
  return moves_;
}

int SimScreenCapture::running() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(streams_.size());
}

}  // namespace orv::platform::sim
