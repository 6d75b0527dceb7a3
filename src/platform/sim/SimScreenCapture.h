#pragma once
// A desktop in memory that the test paints on. Every running stream delivers its first
// picture at once and a new one after each paint that touches its area, on the painting
// thread, and after a move at once, on the moving thread; there is no frame-rate limit.
// With every pooled frame out, a paint delivers nothing (the next one does).

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/ScreenCapture.h"

namespace orv::platform::sim {

class SimScreenCapture final : public ScreenCapture, public std::enable_shared_from_this<SimScreenCapture> {
 public:
  SimScreenCapture(int desktopWidth, int desktopHeight);

  base::Result<std::unique_ptr<CaptureStream>> start(const CaptureConfig& config,
                                                     CaptureCallbacks callbacks) override;

  // Fills `where` with one BGRX colour (0x00RRGGBB).
  void paint(const PixelRect& where, std::uint32_t bgrx);
  // The system ends every running stream with this error.
  void stopAll(const base::Error& why);

  int desktopWidth() const { return width_; }
  int desktopHeight() const { return height_; }
  // Streams started so far, those running now, and moves to another area so far.
  int started() const;
  int running() const;
  int moves() const;

 private:
  struct Stream;
  friend class SimCaptureStream;
  void deliver(Stream& s);
  base::Status retarget(const std::shared_ptr<Stream>& s, const PixelRect& source);
  bool onDesktop(const PixelRect& r) const;

  int width_;
  int height_;
  mutable std::mutex mutex_;
  std::vector<std::uint32_t> pixels_;
  std::vector<std::shared_ptr<Stream>> streams_;
  int started_ = 0;
  int moves_ = 0;
};

}  // namespace orv::platform::sim
