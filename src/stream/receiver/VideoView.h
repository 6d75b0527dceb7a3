#pragma once
// The view that shows the received picture, as plain logic: where the picture lies in the
// view (aspect fit with black bands), the sender's pointer drawn above it at the position
// and in the shape that the sender reports (or that this computer echoes locally), and one
// line of status text in the middle. The toolkit's window (StreamWindow) draws what this
// object says and tells it the view's size; the displaying session feeds it.
//
// Coordinates: view points, origin top left, y downwards (the toolkit's own). Positions of
// the pointer are fractions of the picture, origin top left, as the wire has them.
//
// Pictures: the decoder hands them over through `pictures()`; the view only wakes its
// window when one arrives (onChange with Change::picture) and never holds one itself.
//
// Thread: the main queue only, except that a picture's arrival may be reported from the
// decoder's thread (the view re-posts it to the main queue and drops it once it is gone).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Bytes.h"
#include "media/PictureMailbox.h"
#include "media/Png.h"
#include "platform/DisplaySystem.h"

namespace orv::stream {

using platform::PointRect;

// The largest rectangle of the ratio `ratioWidth` : `ratioHeight` that fits centred in
// `bounds`. A ratio side of 0 or less, or empty bounds, gives an empty rectangle at the
// centre of the bounds.
PointRect aspectFit(double ratioWidth, double ratioHeight, const PointRect& bounds);

class VideoView {
 public:
  // What the window draws for the pointer: the state of the pointer layer.
  struct PointerLayer {
    bool added = false;  // false until the first update; nothing is drawn before
    bool hidden = true;
    PointRect frame;  // where the image is drawn, aspect fit inside, in view points
    std::shared_ptr<const media::RgbaImage> image;  // straight alpha
  };

  enum class Change { picture, status, pointer, streamSize };

  // `pictures` is the decoder's hand-over; the view installs its onAvailable.
  explicit VideoView(std::shared_ptr<media::PictureMailbox> pictures);
  ~VideoView();
  VideoView(const VideoView&) = delete;
  VideoView& operator=(const VideoView&) = delete;

  // Shows `text` in the status line; nullopt hides the line (an empty text shows it empty).
  void setStatus(std::optional<std::string> text);
  // The stream's pixel size, used only for its aspect ratio; each side at least 1.
  void setStreamSize(int width, int height);
  // The sender's pointer: PNG bytes, hot spot and size in the sender's points, and the
  // width of the sender's display in points. An image that does not decode, or whose PNG
  // declares more than media::kMaxPointerImageSide pixels on a side (checked before any
  // pixel is decoded: a few hundred bytes can declare gigabytes), changes nothing; sizes
  // outside 0 < size < 512 (or not finite) keep the former size and hot spot, and the new
  // image waits for the next update.
  void setRemoteCursor(base::ByteView png, double hotX, double hotY, double width, double height,
                       double displayWidth);
  // The pointer's position as fractions of the picture, origin top left; ignored unless
  // both are finite.
  void moveCursor(double x, double y, bool visible);

  // The picture's rectangle inside the view.
  PointRect videoRect() const;

  // Called by the window when the view's size changes (its layout).
  void setBounds(double width, double height);
  PointRect bounds() const { return {0, 0, width_, height_}; }

  const std::optional<std::string>& status() const { return status_; }
  const PointerLayer& pointerLayer() const { return layer_; }
  const std::shared_ptr<media::PictureMailbox>& pictures() const { return pictures_; }

  // The window's hook: something it draws has changed. Main queue.
  std::function<void(Change)> onChange;

 private:
  void updatePointerLayer();
  void changed(Change what);

  const std::shared_ptr<media::PictureMailbox> pictures_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // guards posted wake-ups
  double width_ = 0;
  double height_ = 0;
  std::optional<std::string> status_;
  std::shared_ptr<const media::RgbaImage> cursorImage_;
  double cursorWidth_ = 24;  // the pointer's size in the sender's points
  double cursorHeight_ = 24;
  double cursorHotX_ = 0;  // the hot spot in the sender's points, from the image's top left
  double cursorHotY_ = 0;
  double senderPointWidth_ = 0;  // 0: unknown
  double streamWidth_ = 16;
  double streamHeight_ = 9;
  double cursorX_ = 0.5;
  double cursorY_ = 0.5;
  bool cursorVisible_ = false;
  PointerLayer layer_;
};

}  // namespace orv::stream
