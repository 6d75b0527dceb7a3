#pragma once
// The symbols of the views as glyphs of the icon font, for QML: `Icons.glyph("wifi")` is the
// text to draw in the font `Icons.family`. loadIconFont() makes the font known to Qt once
// (fontconfig usually knows it already; otherwise it is loaded from the package's file).
//
// Thread: the Qt main thread.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace orv::ui {

class Icons : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString family READ family CONSTANT)
  // False when the font is not installed: the views then draw no symbols.
  Q_PROPERTY(bool available READ available CONSTANT)

 public:
  explicit Icons(QObject* parent = nullptr);

  QString family() const;
  bool available() const { return available_; }
  // The glyph of a symbol name; empty for a name the table does not hold.
  Q_INVOKABLE QString glyph(const QString& symbol) const;

 private:
  bool available_;
};

// Once per process; true when the font can be drawn. Logs one line when it cannot.
bool loadIconFont();
QString iconFamily();
// The glyph of a symbol name; empty for a name the table does not hold.
QString iconGlyph(const QString& symbol);

}  // namespace orv::ui
