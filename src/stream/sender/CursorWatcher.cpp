/*
 * Polls the pointer on a timer and turns differences from the remembered state into control
 * messages. Each poll handles the position first and then, less often, the image; both paths store
 * what they are about to report before calling send. Image changes pass two filters, the system's
 * serial and then a signature of the content, so that PNG encoding comes last. resend works by
 * clearing that memory and polling.
 */
#include "stream/sender/CursorWatcher.h"

#include <cassert>
#include <cmath>
#include <string_view>

#include "media/Png.h"
#include "platform/Facilities.h"

namespace orv::stream {

CursorWatcher::CursorWatcher(base::Queue& queue, std::shared_ptr<platform::Pointer> pointer,
                             std::shared_ptr<platform::DisplaySystem> displays)
    : queue_(queue),
      pointer_(pointer ? std::move(pointer) : platform::facilities().pointer),
      displays_(displays ? std::move(displays) : platform::facilities().displays) {}

CursorWatcher::~CursorWatcher() { stop(); }

void CursorWatcher::setDisplay(platform::DisplayId id, double pointWidth) {
  displayID_ = id;
  displayPointWidth_ = pointWidth;
}

void CursorWatcher::start() {
  assert(queue_.isCurrent());
  timer_.cancel();
  schedule();
  poll();
}

void CursorWatcher::resend() {
  assert(queue_.isCurrent());
  lastSignature_.reset();
  lastSerial_.reset();
  // No visible pointer on a display of ordinary size has this position, so the next poll reports
  // it. While the pointer stays off the display, nothing is sent.
  lastPos_ = {-1, -1};
  poll();
}

void CursorWatcher::stop() { timer_.cancel(); }

void CursorWatcher::schedule() {
  timer_ = queue_.after(kPollInterval, [this] {
    // Rearmed before polling, so that a stop() called from onChange cancels the next round too.
    schedule();
    poll();
  });
}

void CursorWatcher::poll() {
  position();
  ++tick_;
  if (tick_ % kShapeEvery == 0 || !lastSignature_) shape();
}

void CursorWatcher::position() {
  if (displayID_ == 0) return;
  auto p = pointer_->location();
  if (!p) return;
  auto display = displays_.display(displayID_);
  if (!display || display->bounds.width <= 0 || display->bounds.height <= 0) return;
  const platform::PointRect& b = display->bounds;
  const platform::PointRect grown = b.insetBy(-kEdgeTolerance);
  const bool visible = p->x >= grown.x && p->x < grown.maxX() && p->y >= grown.y && p->y < grown.maxY();
  const double x = (p->x - b.x) / b.width;
  const double y = (p->y - b.y) / b.height;
  // The comparison is with the last position sent, not the last one read, so slow drift adds up
  // until it is reported. On a display 1920 points wide the threshold is 0.096 points. Movement
  // off the display is ignored.
  if (visible == lastVisible_ && (!visible || (std::abs(x - lastPos_.x) <= kMoveThreshold &&
                                               std::abs(y - lastPos_.y) <= kMoveThreshold))) {
    return;
  }
  lastPos_ = {x, y};
  lastVisible_ = visible;
  send(model::control::CursorPos{x, y, visible});
}

void CursorWatcher::shape() {
  const std::uint64_t serial = pointer_->imageSerial();
  if (lastSerial_ == serial) return;
  // Stored before the read, so an image that cannot be read is not tried again until the serial
  // changes or resend() clears it.
  lastSerial_ = serial;
  auto current = pointer_->image();
  if (!current || current->image.width <= 0 || current->image.height <= 0) return;

  // Pixels per point of the display the pointer is reported on.
  double scale = 1;
  if (auto display = displays_.display(displayID_); display && display->bounds.width > 0) {
    // The horizontal scale serves both axes: 2560 pixels over 1280 points give 2, so a 48 pixel
    // image is 24 points wide.
    scale = display->pixelBounds.width / display->bounds.width;
    if (!(scale > 0)) scale = 1;
  }
  const auto& pixels = current->image.pixels;
  Signature signature{current->image.width / scale, current->image.height / scale, current->hotX / scale,
                      current->hotY / scale,
                      std::hash<std::string_view>{}(
                          std::string_view(reinterpret_cast<const char*>(pixels.data()), pixels.size()))};
  // A new serial can come with the same content, which need not be sent again.
  if (lastSignature_ == signature) return;
  // Kept also when the conversion below fails: it is not tried again until the image changes.
  lastSignature_ = signature;
  auto png = media::encodePng(current->image);
  if (!png.ok()) return;
  send(model::control::Cursor{std::move(*png), signature.hotX, signature.hotY, signature.width,
                              signature.height, displayPointWidth_});
}

void CursorWatcher::send(const model::Control& message) {
  if (onChange) onChange(message);
}

}  // namespace orv::stream
