/*
 * Draws one icon glyph as a filled outline, since a path can take a gradient brush. Setters ignore
 * an unchanged value; otherwise they emit the one signal shared by all properties and request a
 * repaint. Symbol and size changes also go through relayout(), which renews the implicit size.
 */
#include "ui/qt/GradientSymbol.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "ui/qt/Icons.h"

namespace orv::ui {

namespace {
QFont iconFont(qreal pixelSize) {
  QFont font(iconFamily());
  // Rounds to the nearest whole pixel, 22.5 to 23, and keeps at least 1 because Qt rejects a pixel
  // size of zero or less.
  font.setPixelSize(std::max(1, static_cast<int>(pixelSize + 0.5)));
  return font;
}
}  // namespace

GradientSymbol::GradientSymbol(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  relayout();
}

void GradientSymbol::setSymbol(const QString& symbol) {
  if (symbol == symbol_) return;
  symbol_ = symbol;
  relayout();
}

void GradientSymbol::setPixelSize(qreal size) {
  if (size == pixelSize_) return;
  pixelSize_ = size;
  relayout();
}

void GradientSymbol::setStartColor(const QColor& color) {
  if (color == start_) return;
  start_ = color;
  Q_EMIT changed();
  update();
}

void GradientSymbol::setEndColor(const QColor& color) {
  if (color == end_) return;
  end_ = color;
  Q_EMIT changed();
  update();
}

void GradientSymbol::relayout() {
  // The icon font's glyphs fill a square of the font's pixel size.
  setImplicitSize(pixelSize_, pixelSize_);
  Q_EMIT changed();
  update();
}

void GradientSymbol::paint(QPainter* painter) {
  const QString text = iconGlyph(symbol_);
  if (text.isEmpty()) return;
  const QFont font = iconFont(pixelSize_);
  const QFontMetricsF metrics(font);
  QPainterPath path;
  // Centred in the item: the glyph's advance across, its ascent and descent around the middle.
  const qreal x = (width() - metrics.horizontalAdvance(text)) / 2;
  // This is the baseline: height 40, ascent 20 and descent 4 give 28, leaving 8 above and below.
  const qreal y = (height() + metrics.ascent() - metrics.descent()) / 2;
  path.addText(QPointF(x, y), font, text);
  const QRectF box = path.boundingRect();
  // Spans the glyph's outline, not the item, so both end colours reach its edges.
  QLinearGradient gradient(box.left(), 0, box.right(), 0);
  gradient.setColorAt(0, start_);
  gradient.setColorAt(1, end_);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillPath(path, gradient);
}

}  // namespace orv::ui
