/*
 * Turns the overlay state of a view into images and device-pixel rectangles that a renderer can
 * draw without further layout. Status text is rasterised once per text and scale, then placed by
 * the size of the resulting image. The pointer's pixels are wrapped in place, and its rectangle
 * comes from the layer's frame in view points. Scaling by dpr happens here, so callers should not
 * apply it again.
 */
#include "stream/receiver/qt/internal/Overlay.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orv::stream::internal {
namespace {

constexpr double kStatusPoints = 18;
constexpr double kStatusOpacity = 0.6;

}  // namespace

const QImage& StatusLabel::image(const std::string& text, qreal dpr) {
  if (!image_.isNull() && text == text_ && dpr == dpr_) return image_;
  text_ = text;
  dpr_ = dpr;
  QFont font;
  font.setPixelSize(static_cast<int>(std::lround(kStatusPoints * dpr)));  // points of the view, not of print
  font.setWeight(QFont::Medium);
  const QString s = QString::fromStdString(text);
  QFontMetricsF metrics(font);
  // Rounding up and adding two pixels leaves a margin around the centred text for smoothed glyph
  // edges.
  const QSizeF size(std::ceil(metrics.horizontalAdvance(s)) + 2, std::ceil(metrics.height()) + 2);
  image_ = QImage(std::max(1, static_cast<int>(size.width())), std::max(1, static_cast<int>(size.height())),
                  QImage::Format_ARGB32_Premultiplied);
  image_.fill(Qt::transparent);
  QPainter p(&image_);
  p.setFont(font);
  p.setPen(QColor(255, 255, 255, static_cast<int>(std::lround(255 * kStatusOpacity))));
  p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, s);
  return image_;
}

QRect StatusLabel::placement(QSize imageSize, QSizeF viewSize, qreal dpr) {
  // A 200 pixel label in an 800 point view at dpr 2 gets x = (1600 - 200) / 2 = 700. A label wider
  // than the view gets a negative x and overhangs both sides equally.
  const int x = static_cast<int>(std::lround((viewSize.width() * dpr - imageSize.width()) / 2));
  const int y = static_cast<int>(std::lround((viewSize.height() * dpr - imageSize.height()) / 2));
  return {x, y, imageSize.width(), imageSize.height()};
}

QImage pointerQImage(const media::RgbaImage& image) {
  return QImage(image.pixels.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888);
}

std::optional<QRectF> pointerRect(const VideoView::PointerLayer& layer, qreal dpr) {
  if (!layer.added || layer.hidden || !layer.image || layer.image->width <= 0 || layer.image->height <= 0) {
    return std::nullopt;
  }
  // The image keeps its aspect inside the layer's frame.
  const PointRect fit = aspectFit(layer.image->width, layer.image->height, layer.frame);
  // Written as a negated test so that NaN sizes are rejected too.
  if (!(fit.width > 0) || !(fit.height > 0)) return std::nullopt;
  return QRectF(fit.x * dpr, fit.y * dpr, fit.width * dpr, fit.height * dpr);
}

QRect devicePixels(const PointRect& r, qreal dpr) {
  // Edges are rounded, not the size, so rectangles sharing an edge still meet: x 10.3 with width
  // 20.4 at dpr 1 spans 10 to 31.
  const int x0 = static_cast<int>(std::lround(r.x * dpr));
  const int y0 = static_cast<int>(std::lround(r.y * dpr));
  const int x1 = static_cast<int>(std::lround(r.maxX() * dpr));
  const int y1 = static_cast<int>(std::lround(r.maxY() * dpr));
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

}  // namespace orv::stream::internal
