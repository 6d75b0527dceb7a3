#pragma once
// The input capture's fall-back on Qt: the keyboard and mouse events of this program's own
// windows (an event filter on the application), in the tap's terms. Keys go through the
// event tap facility's translation of native key events (the one key map); positions are
// mapped from the framebuffer to global points by the display system's layout. A
// swallowed event does not reach the window.
//
// Thread: the main thread, with a QGuiApplication.

#include <functional>
#include <memory>

#include "stream/receiver/InputCapture.h"

namespace orv::stream {

class QtLocalInputMonitor final : public LocalInputMonitor {
 public:
  QtLocalInputMonitor();
  ~QtLocalInputMonitor() override;

  void start(std::function<bool(const platform::TapEvent&)> handler) override;
  void stop() override;

 private:
  class Filter;
  std::unique_ptr<Filter> filter_;
};

}  // namespace orv::stream
