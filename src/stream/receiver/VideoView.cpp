/*
 * Works out where the picture and the sender's pointer lie in the view and tells the window when
 * something it draws has changed. The setters that affect the pointer store their values and then
 * run updatePointerLayer(), which computes the frame anew from the stored state, so size, shape
 * and position may arrive in any order. The window's hook is called after that, when the layer is
 * up to date.
 */
#include "stream/receiver/VideoView.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "base/Queue.h"

namespace orv::stream {
namespace {

// The pointer sizes the sender may give, in its points (exclusive bounds).
constexpr double kMaxCursorPoints = 512;
// The scale from the sender's points to view points is at most this; above it (a tiny or
// absurd sender width) the pointer keeps its own point size.
constexpr double kMaxCursorScale = 8;

bool finite(double v) { return std::isfinite(v); }

}  // namespace

// The smaller of the two scales wins, so neither side overflows: 16:9 in 1000 x 1000 gives
// min(62.5, 111.1), a rectangle of 1000 x 562.5 at y = 218.75.
PointRect aspectFit(double ratioWidth, double ratioHeight, const PointRect& bounds) {
  const double cx = bounds.x + bounds.width / 2;
  const double cy = bounds.y + bounds.height / 2;
  // Written as negated comparisons so that NaN also ends in the empty rectangle.
  if (!(ratioWidth > 0) || !(ratioHeight > 0) || !(bounds.width > 0) || !(bounds.height > 0)) {
    return {cx, cy, 0, 0};
  }
  const double scale = std::min(bounds.width / ratioWidth, bounds.height / ratioHeight);
  const double w = ratioWidth * scale;
  const double h = ratioHeight * scale;
  return {cx - w / 2, cy - h / 2, w, h};
}

VideoView::VideoView(std::shared_ptr<media::PictureMailbox> pictures) : pictures_(std::move(pictures)) {
  if (!pictures_) return;
  // The decoder's thread reports an arrival; the window hears of it on the main queue,
  // and not at all once this view has gone.
  pictures_->onAvailable = [this, alive = std::weak_ptr<bool>(alive_)] {
    base::Queue::main().async([this, alive] {
      // Only a weak reference is posted, so a waiting wake-up does not keep the guard alive, and
      // `this` is not touched once the view has gone.
      if (alive.lock()) changed(Change::picture);
    });
  };
}

VideoView::~VideoView() {
  // The mailbox is shared and may outlive the view, while the hook holds a plain `this`.
  if (pictures_) pictures_->onAvailable = nullptr;
}

void VideoView::setStatus(std::optional<std::string> text) {
  status_ = std::move(text);
  changed(Change::status);
}

void VideoView::setStreamSize(int width, int height) {
  streamWidth_ = std::max(width, 1);
  streamHeight_ = std::max(height, 1);
  updatePointerLayer();
  changed(Change::streamSize);
}

PointRect VideoView::videoRect() const { return aspectFit(streamWidth_, streamHeight_, bounds()); }

void VideoView::setBounds(double width, double height) {
  width_ = finite(width) ? std::max(width, 0.0) : 0;
  height_ = finite(height) ? std::max(height, 0.0) : 0;
  // No changed() here: the window itself makes this call during its layout.
  updatePointerLayer();
}

void VideoView::setRemoteCursor(base::ByteView png, double hotX, double hotY, double width, double height,
                                double displayWidth) {
  auto decoded = media::decodePng(png, media::kMaxPointerImageSide, media::kMaxPointerImageSide);
  if (!decoded) return;
  cursorImage_ = std::make_shared<const media::RgbaImage>(std::move(*decoded));
  if (finite(width) && finite(height) && finite(hotX) && finite(hotY) && width > 0 &&
      width < kMaxCursorPoints && height > 0 && height < kMaxCursorPoints) {
    cursorWidth_ = width;
    cursorHeight_ = height;
    cursorHotX_ = hotX;
    cursorHotY_ = hotY;
    senderPointWidth_ = finite(displayWidth) ? displayWidth : 0;
    updatePointerLayer();
    changed(Change::pointer);
  }
}

void VideoView::moveCursor(double x, double y, bool visible) {
  if (!finite(x) || !finite(y)) return;
  cursorX_ = x;
  cursorY_ = y;
  cursorVisible_ = visible;
  updatePointerLayer();
  changed(Change::pointer);
}

void VideoView::updatePointerLayer() {
  layer_.added = true;
  const PointRect r = videoRect();
  if (!(width_ > 1 && height_ > 1) || !finite(r.width) || !finite(r.height) || !(r.width > 1) ||
      !(r.height > 1)) {
    // The layer keeps its former image, frame and visibility until the view and the picture are
    // both larger than 1 point each way.
    return;
  }
  // A picture 720 points wide from a display of 1440 gives 0.5: a 24 point pointer is drawn at 12,
  // and a hot spot at 4 moves it left by 2. An unknown display width gives 1.
  double s = senderPointWidth_ > 0 ? r.width / senderPointWidth_ : 1;
  if (!finite(s) || s <= 0 || s > kMaxCursorScale) s = 1;
  const double w = cursorWidth_ * s;
  const double h = cursorHeight_ * s;
  const double x = r.x + cursorX_ * r.width - cursorHotX_ * s;
  const double y = r.y + cursorY_ * r.height - cursorHotY_ * s;
  layer_.image = cursorImage_;
  // Finite inputs can still overflow when multiplied; the former frame then stays.
  if (finite(x) && finite(y) && finite(w) && finite(h)) layer_.frame = {x, y, w, h};
  layer_.hidden = !(cursorVisible_ && cursorImage_);
}

void VideoView::changed(Change what) {
  assert(base::Queue::main().isCurrent());
  if (onChange) onChange(what);
}

}  // namespace orv::stream
