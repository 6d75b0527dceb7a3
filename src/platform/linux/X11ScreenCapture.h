#pragma once
// Screen capture on an X server: each stream has its own connection and thread, which
// waits for DAMAGE to report a change inside the rectangle, grabs it into shared memory
// with MIT-SHM (the server leaves the pointer out) and converts it once into a pooled
// frame. A still screen costs one poll() that never wakes.

#include <string>

#include "platform/ScreenCapture.h"

namespace orv::platform::linux_ {

class X11ScreenCapture final : public ScreenCapture {
 public:
  // Checks once that the display answers with MIT-SHM, DAMAGE and XFIXES and a 32-bit
  // TrueColor visual; the error says what is missing.
  static base::Result<std::shared_ptr<X11ScreenCapture>> probe(const std::string& displayName);

  explicit X11ScreenCapture(std::string displayName);

  base::Result<std::unique_ptr<CaptureStream>> start(const CaptureConfig& config,
                                                     CaptureCallbacks callbacks) override;

  // The root window's size (the whole desktop), for capturing without a display list.
  base::Result<PixelRect> desktop() const;

 private:
  std::string displayName_;
};

}  // namespace orv::platform::linux_
