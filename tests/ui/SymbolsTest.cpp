/*
 * Compares the table behind symbolGlyphs with the list of names and code points that comes with
 * the icon font, then looks up the symbols of link and device kinds in it. A wrong code point
 * would draw another icon or none, which no compiler notices.
 */
#include "ui/Symbols.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "base/Files.h"
#include "link/LinkKind.h"
#include "model/DeviceKind.h"

namespace orv::ui {
namespace {

// The font package's own list of icon names and code points.
constexpr const char* kCodepoints = "/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss";

TEST(Symbols, EveryCodePointIsTheFontsOwnForItsIconName) {
  auto text = base::readTextFile(kCodepoints, 1 << 20);
  ASSERT_TRUE(text) << kCodepoints << " (scripts/setup installs fonts-material-design-icons-iconfont)";
  std::map<std::string, char32_t> fontPoints;
  // Captures an icon name and its hexadecimal code point: a line with "abc": e63e, stores 0xe63e,
  // which is 58942, under abc.
  const std::regex entry("\"([a-z0-9_]+)\": ([0-9a-f]+),");
  for (std::sregex_iterator it(text->begin(), text->end(), entry), end; it != end; ++it) {
    fontPoints[(*it)[1]] = static_cast<char32_t>(std::stoul((*it)[2], nullptr, 16));
  }
  // Guards against a changed file format: if the pattern matched next to nothing, each lookup
  // below would fail with a misleading message.
  ASSERT_GT(fontPoints.size(), 1000u);
  std::set<std::string_view> names;
  for (const auto& g : symbolGlyphs()) {
    SCOPED_TRACE(std::string(g.symbol));
    EXPECT_TRUE(names.insert(g.symbol).second) << "listed twice";
    auto found = fontPoints.find(std::string(g.iconName));
    // Has to stop the test here, because the next line dereferences the iterator.
    ASSERT_NE(found, fontPoints.end()) << g.iconName;
    EXPECT_EQ(found->second, g.codePoint) << g.iconName;
  }
}

TEST(Symbols, EveryLinkAndDeviceKindHasAGlyph) {
  for (auto kind :
       {link::LinkKind::thunderbolt, link::LinkKind::ethernet, link::LinkKind::wifi, link::LinkKind::other}) {
    EXPECT_TRUE(symbolGlyph(link::symbol(kind))) << link::symbol(kind);
  }
  for (auto kind : {model::DeviceKind::imac, model::DeviceKind::macbook, model::DeviceKind::macmini,
                    model::DeviceKind::macstudio, model::DeviceKind::macpro, model::DeviceKind::other}) {
    EXPECT_TRUE(symbolGlyph(model::symbol(kind))) << model::symbol(kind);
  }
  // An unknown name gives an empty result, so the checks above can really fail.
  EXPECT_FALSE(symbolGlyph("no.such.symbol"));
}

}  // namespace
}  // namespace orv::ui
