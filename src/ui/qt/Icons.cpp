/*
 * Bridges the symbol table to Qt: names become one-character strings, and the font is registered
 * on first demand.
 */
#include "ui/qt/Icons.h"

#include <QFontDatabase>

#include "services/Log.h"
#include "ui/Symbols.h"

namespace orv::ui {

QString iconFamily() {
  return QString::fromUtf8(kIconFontFamily.data(), static_cast<qsizetype>(kIconFontFamily.size()));
}

QString iconGlyph(const QString& symbol) {
  auto g = symbolGlyph(symbol.toStdString());
  if (!g) return {};
  const char32_t point = g->codePoint;
  return QString::fromUcs4(&point, 1);
}

bool loadIconFont() {
  // The static runs the lambda once and keeps its result, so a failure is also remembered and
  // logged only once.
  static const bool loaded = [] {
    if (QFontDatabase::families().contains(iconFamily())) return true;
    // A file that loads may still carry another family name, hence the second look. data() works
    // as a C string because the constant views a whole literal.
    if (QFontDatabase::addApplicationFont(QString::fromUtf8(kIconFontFile.data())) >= 0 &&
        QFontDatabase::families().contains(iconFamily())) {
      return true;
    }
    services::Log::info("Symbole: Schrift \"" + std::string(kIconFontFamily) + "\" fehlt (" +
                        std::string(kIconFontFile) + ")");
    return false;
  }();
  return loaded;
}

Icons::Icons(QObject* parent) : QObject(parent), available_(loadIconFont()) {}

QString Icons::family() const { return iconFamily(); }

QString Icons::glyph(const QString& symbol) const { return iconGlyph(symbol); }

}  // namespace orv::ui
