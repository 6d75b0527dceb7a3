/*
 * Paints a symbol once for each size in kSizes and collects the pixmaps in one icon. The glyph
 * comes from the icon font; an empty glyph, from a missing font or an unknown name, makes paint()
 * draw frames instead. The colour is fixed at painting time, so a change of the panel's tone needs
 * a new icon.
 */
#include "ui/qt/StatusIcons.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include "ui/qt/Icons.h"

namespace orv::ui {
namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64};

QPixmap paint(const QString& glyph, const QColor& color, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  if (!glyph.isEmpty()) {
    QFont font(iconFamily());
    font.setPixelSize(size);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph);
    return pixmap;
  }
  QPen pen(color);
  // The stroke grows with the icon: about 1.3 pixels at size 16, 4 at size 48.
  pen.setWidthF(size / 12.0);
  painter.setPen(pen);
  const double s = size;
  painter.drawRoundedRect(QRectF(s * 0.12, s * 0.12, s * 0.56, s * 0.46), s * 0.06, s * 0.06);
  painter.drawRoundedRect(QRectF(s * 0.32, s * 0.40, s * 0.56, s * 0.46), s * 0.06, s * 0.06);
  return pixmap;
}

}  // namespace

PanelTone panelTone() {
  const QColor window = QGuiApplication::palette().color(QPalette::Window);
  // A lightness of exactly 0.5 counts as light.
  return window.lightnessF() < 0.5 ? PanelTone::dark : PanelTone::light;
}

QColor glyphColor(PanelTone tone) {
  return tone == PanelTone::dark ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x1e, 0x1e, 0x1e);
}

QIcon statusIconImage(const QString& symbol, PanelTone tone) {
  const QString glyph = loadIconFont() ? iconGlyph(symbol) : QString();
  QIcon icon;
  for (int size : kSizes) icon.addPixmap(paint(glyph, glyphColor(tone), size));
  return icon;
}

}  // namespace orv::ui
