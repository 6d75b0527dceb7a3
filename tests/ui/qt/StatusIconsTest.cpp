/*
 * Draws the status icons and examines their pixels, for light and dark panels. picture() renders
 * an icon at panel size, and drawnIn() checks the colour and counts the visible pixels, which lets
 * the tests judge a picture without stored reference images.
 */
#include "ui/qt/StatusIcons.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "WindowFixture.h"
#include "ui/StatusMenuContent.h"

namespace orv::ui {
namespace {

QString name(std::string_view symbol) {
  // The length is passed because a string_view need not end in a null character.
  return QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()));
}

// The opaque pixels of the icon at 22 pixels (a common panel height), as the panel shows it.
QImage picture(const QIcon& icon) {
  return icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Every pixel that is drawn has the glyph's colour (anti-aliased edges only fade it out).
bool drawnIn(const QImage& image, const QColor& color, int& drawn) {
  // The count is complete only when the result is true; a pixel of the wrong colour ends the
  // search early.
  drawn = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Pixels less than about half opaque are skipped as edges.
      if (c.alpha() < 128) continue;
      ++drawn;
      if (std::abs(c.red() - color.red()) > 40 || std::abs(c.green() - color.green()) > 40 ||
          std::abs(c.blue() - color.blue()) > 40)
        return false;
    }
  }
  return true;
}

TEST(StatusIconsTest, EachSymbolIsItsOwnPictureInThePanelsTextColour) {
  test::qtApplication();
  EXPECT_LT(glyphColor(PanelTone::light).lightnessF(), 0.3);
  EXPECT_GT(glyphColor(PanelTone::dark).lightnessF(), 0.8);
  for (PanelTone tone : {PanelTone::light, PanelTone::dark}) {
    SCOPED_TRACE(tone == PanelTone::light ? "light panel" : "dark panel");
    std::vector<QImage> pictures;
    for (auto symbol : {kIdleSymbol, kConnectedSymbol, kControlHereSymbol}) {
      SCOPED_TRACE(std::string(symbol));
      const QIcon icon = statusIconImage(name(symbol), tone);
      for (int size : {16, 22, 32, 64}) EXPECT_EQ(icon.pixmap(size, size).width(), size);
      pictures.push_back(picture(icon));
      int drawn = 0;
      EXPECT_TRUE(drawnIn(pictures.back(), glyphColor(tone), drawn));
      // A visible symbol, not a filled square.
      EXPECT_GT(drawn, 22 * 22 / 10);
      // The picture has 484 pixels, so the count must lie above 48 and below 387.
      EXPECT_LT(drawn, 22 * 22 * 8 / 10);
    }
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);
    EXPECT_NE(pictures[0], pictures[2]);
  }
}

TEST(StatusIconsTest, ASymbolOutsideTheTableStillDrawsTheItem) {
  test::qtApplication();
  int drawn = 0;
  EXPECT_TRUE(drawnIn(picture(statusIconImage("no.such.symbol", PanelTone::dark)),
                      glyphColor(PanelTone::dark), drawn));
  // An unknown name must still leave something visible, so an empty picture fails here.
  EXPECT_GT(drawn, 20);
}

}  // namespace
}  // namespace orv::ui
