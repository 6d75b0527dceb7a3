/*
 * Loads the icon font into Qt and checks that it has a glyph for each entry of symbolGlyphs, and
 * that Icons turns each symbol name into exactly that one code point.
 */
#include "ui/qt/Icons.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>

#include "WindowFixture.h"
#include "ui/Symbols.h"

namespace orv::ui {
namespace {

TEST(IconsTest, TheFontDrawsEverySymbolOfTheViews) {
  // Qt needs its application object before fonts can be loaded or measured.
  test::qtApplication();
  ASSERT_TRUE(loadIconFont()) << "scripts/setup installs fonts-material-design-icons-iconfont";
  Icons icons;
  EXPECT_TRUE(icons.available());
  QFont font(icons.family());
  font.setPixelSize(16);
  // Qt silently substitutes another family when one is not found, and the glyph checks below would
  // then examine the wrong font.
  ASSERT_EQ(QFontInfo(font).family(), icons.family()) << "another font stands in for the icon font";
  const QFontMetrics metrics(font);
  for (const auto& g : symbolGlyphs()) {
    SCOPED_TRACE(std::string(g.symbol));
    EXPECT_TRUE(metrics.inFontUcs4(g.codePoint));
    EXPECT_EQ(
        icons.glyph(QString::fromUtf8(g.symbol.data(), static_cast<qsizetype>(g.symbol.size()))).toUcs4(),
        QList<uint>{static_cast<uint>(g.codePoint)});
  }
  EXPECT_TRUE(icons.glyph("no.such.symbol").isEmpty());
}

}  // namespace
}  // namespace orv::ui
