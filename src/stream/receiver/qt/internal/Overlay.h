#pragma once
// What both picture paths draw above the picture: the status line (white at 60 % opacity,
// 18 points, medium weight, centred in the view) and the sender's pointer (its image fitted
// into the pointer layer's frame with its aspect kept). Rendered once into images, so that
// the OpenGL path can use them as textures and the backing store path can paint them.

#include <QImage>
#include <QRect>
#include <QRectF>

#include <optional>
#include <string>

#include "stream/receiver/VideoView.h"

namespace orv::stream::internal {

class StatusLabel {
 public:
  // The label of `text` at `dpr` device pixels per point; the same image while neither changes.
  const QImage& image(const std::string& text, qreal dpr);
  // Where the label of that size lies in a view of `viewSize` points, in device pixels.
  static QRect placement(QSize imageSize, QSizeF viewSize, qreal dpr);

 private:
  std::string text_;
  qreal dpr_ = 0;
  QImage image_;
};

// The pointer image as a QImage over its pixels (no copy; valid while `image` is).
QImage pointerQImage(const media::RgbaImage& image);

// Where the pointer is drawn, in device pixels; none while the layer is hidden or empty.
std::optional<QRectF> pointerRect(const VideoView::PointerLayer& layer, qreal dpr);

// A rectangle of view points in device pixels, its edges rounded to whole pixels.
QRect devicePixels(const PointRect& r, qreal dpr);

}  // namespace orv::stream::internal
