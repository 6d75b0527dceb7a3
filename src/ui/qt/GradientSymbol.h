#pragma once
// A symbol of the icon font filled with a left-to-right gradient (the theme's accent
// gradient on active machines and the searching card). Drawn with QPainter, so it looks
// the same on every scene graph backend.
//
// Thread: the Qt main thread (painting on the scene graph's).

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>

namespace orv::ui {

class GradientSymbol : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString symbol READ symbol WRITE setSymbol NOTIFY changed)
  Q_PROPERTY(qreal pixelSize READ pixelSize WRITE setPixelSize NOTIFY changed)
  Q_PROPERTY(QColor startColor READ startColor WRITE setStartColor NOTIFY changed)
  Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor NOTIFY changed)

 public:
  explicit GradientSymbol(QQuickItem* parent = nullptr);

  QString symbol() const { return symbol_; }
  void setSymbol(const QString& symbol);
  qreal pixelSize() const { return pixelSize_; }
  void setPixelSize(qreal size);
  QColor startColor() const { return start_; }
  void setStartColor(const QColor& color);
  QColor endColor() const { return end_; }
  void setEndColor(const QColor& color);

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void changed();

 private:
  void relayout();

  QString symbol_;
  qreal pixelSize_ = 22;
  QColor start_;
  QColor end_;
};

}  // namespace orv::ui
