#include "stream/receiver/qt/internal/RasterRenderer.h"

#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orv::stream::internal {
namespace {

bool bgrxImage(const QImage& image) {
  switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      return true;
    default:
      return false;
  }
}

// Bands shorter than this are not worth waking helper threads for.
constexpr int kRowsPerHelper = 128;

// The whole pixels a possibly fractional rectangle touches, with a pixel of margin for
// the smoothing at its edges.
QRect touched(const QRectF& r) { return r.toAlignedRect().adjusted(-1, -1, 1, 1); }

void fillBlack(QImage& image, const QRect& r) {
  const QRect c = r.intersected(image.rect());
  for (int y = c.top(); y <= c.bottom(); ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y)) + c.left();
    std::fill(row, row + c.width(), 0xFF000000u);
  }
}

}  // namespace

RasterRenderer::RasterRenderer(QWindow* window, std::string reason)
    : window_(window), reason_(std::move(reason)), store_(window) {}

std::string RasterRenderer::description() const {
  return "den Zwischenspeicher des Fensters (" + reason_ + ")";
}

void RasterRenderer::forget() {
  converter_.setPicture(nullptr, 0, 0);
  drawn_ = false;  // the next draw paints everything
}

bool RasterRenderer::draw(const media::FramePtr& picture, const VideoView& view) {
  if (!window_->isExposed()) return false;
  const qreal dpr = window_->devicePixelRatio();
  const QSize logical = window_->size();
  const QSize device = (QSizeF(logical) * dpr).toSize();
  if (store_.size() != logical) store_.resize(logical);
  const QRect all(QPoint(0, 0), device);
  const QRect video = devicePixels(view.videoRect(), dpr).intersected(all);

  const bool geometryChanged = !drawn_ || device != lastSize_ || video != lastVideo_;
  if (picture) {
    converter_.setPicture(picture, video.width(), video.height());
  } else if (converter_.width() != video.width() || converter_.height() != video.height()) {
    converter_.resize(video.width(), video.height());
  }

  std::optional<QRect> pointer;
  if (auto r = pointerRect(view.pointerLayer(), dpr)) pointer = touched(*r);
  std::optional<QRect> status;
  const QImage* label = nullptr;
  if (view.status()) {
    label = &status_.image(*view.status(), dpr);
    status = StatusLabel::placement(label->size(), QSizeF(logical), dpr);
  }

  QRegion dirty;
  if (picture || geometryChanged) {
    dirty = all;
  } else {
    for (const auto& r : {lastPointer_, pointer, lastStatus_, status}) {
      if (r) dirty += r->intersected(all);
    }
  }
  lastSize_ = device;
  lastVideo_ = video;
  lastPointer_ = pointer;
  lastStatus_ = status;
  drawn_ = true;
  if (dirty.isEmpty()) return true;

  // The backing store counts in points; at 1 device pixel per point (X11) they agree.
  const QRegion logicalDirty = dpr == 1 ? dirty : QRegion(all.adjusted(0, 0, 1, 1));
  store_.beginPaint(logicalDirty);
  QPaintDevice* device0 = store_.paintDevice();
  QImage* target = device0->devType() == QInternal::Image ? static_cast<QImage*>(device0) : nullptr;
  QImage own;
  if (target == nullptr || !bgrxImage(*target) || target->size() != device) {
    own = QImage(device, QImage::Format_RGB32);  // a backing store of another layout: paint through Qt
    paintPicture(own, video, all);
  } else {
    paintPicture(*target, video, dirty);
  }
  {
    QPainter p(device0);
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));  // paint in device pixels
    if (!own.isNull()) p.drawImage(0, 0, own);
    p.setClipRegion(dirty);
    if (pointer) {
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(*pointerRect(view.pointerLayer(), dpr), pointerQImage(*view.pointerLayer().image));
    }
    if (label) p.drawImage(status->topLeft(), *label);
  }
  store_.endPaint();
  store_.flush(logicalDirty);
  return true;
}

void RasterRenderer::paintPicture(QImage& target, const QRect& video, const QRegion& dirty) {
  const int stride = static_cast<int>(target.bytesPerLine());
  std::uint8_t* origin = target.bits() + static_cast<std::ptrdiff_t>(video.y()) * stride + video.x() * 4;
  for (const QRect& r : dirty) {
    // Outside the picture: the black bands.
    const QRegion bands = QRegion(r).subtracted(video);
    for (const QRect& b : bands) fillBlack(target, b);
    const QRect inside = r.intersected(video);
    if (inside.isEmpty()) continue;
    if (!converter_.ready()) {
      fillBlack(target, inside);
      continue;
    }
    // Whole rows of the picture, from an even row (chroma rows pair up).
    const int first = (inside.top() - video.y()) & ~1;
    const int count = inside.bottom() + 1 - video.y() - first;
    // A few rows (the pointer moved) are converted here; a picture in bands on the helpers,
    // which are sized once for the picture's size.
    const int threads = base::ParallelRows::forPicture(video.width(), video.height());
    if (threads == 1 || count < kRowsPerHelper) {
      converter_.convertRows(origin, stride, first, count);
      continue;
    }
    if (!rows_ || rows_->threads() != threads) rows_ = std::make_unique<base::ParallelRows>(threads);
    rows_->run(count, [&](int firstRow, int rowCount) {
      converter_.convertRows(origin, stride, first + firstRow, rowCount);
    });
  }
}

}  // namespace orv::stream::internal
