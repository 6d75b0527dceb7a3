/*
 * Pins the choice types behind the settings: the order of their cases, their raw texts, the bit
 * depth of the colour modes and the stream size computed for a panel. raws() serves the choice
 * types that share allCases(), rawValue() and fromRawValue(), and checks the way back from text
 * while it collects.
 */
#include "model/SettingsTypes.h"

#include "model/AppLanguage.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv::model {
namespace {

// Auto keeps the panel size, even an odd one. Balanced takes three quarters and saver half,
// rounded down to even numbers: 1964 gives 1473 and then 1472, 1282 gives 641 and then 640.
// Minimal limits the height to 1080 and scales the width, so 3024x1964 becomes 1662x1080, but
// 1280x720 is not enlarged. A height of 0 gives 0x0 and must not be divided by.
TEST(ResolutionOption, StreamSizeOfThePanel) {
  using R = ResolutionOption;
  struct Case {
    R option;
    std::int64_t w, h;
    StreamSize expected;
  } cases[] = {
      {R::auto_, 2560, 1440, {2560, 1440, true}},    {R::balanced, 2560, 1440, {1920, 1080, true}},
      {R::saver, 2560, 1440, {1280, 720, false}},    {R::minimal, 2560, 1440, {1920, 1080, false}},
      {R::balanced, 5120, 2880, {3840, 2160, true}}, {R::saver, 5120, 2880, {2560, 1440, false}},
      {R::minimal, 5120, 2880, {1920, 1080, false}}, {R::auto_, 3024, 1964, {3024, 1964, true}},
      {R::balanced, 3024, 1964, {2268, 1472, true}}, {R::saver, 3024, 1964, {1512, 982, false}},
      {R::minimal, 3024, 1964, {1662, 1080, false}}, {R::minimal, 1280, 720, {1280, 720, false}},
      {R::balanced, 1280, 720, {960, 540, true}},    {R::auto_, 1281, 721, {1281, 721, true}},
      {R::balanced, 1281, 721, {960, 540, true}},    {R::saver, 1282, 722, {640, 360, false}},
      {R::minimal, 1366, 0, {0, 0, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option.rawValue()) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(c.option.streamSize(c.w, c.h), c.expected);
  }
}

template <class E>
std::vector<std::string> raws() {
  // Uses EXPECT because the fatal ASSERT macros need a function that returns void.
  std::vector<std::string> out;
  for (E e : E::allCases()) {
    out.emplace_back(e.rawValue());
    EXPECT_EQ(E::fromRawValue(e.rawValue()), e);
  }
  return out;
}

// The settings store these texts, so renaming one would make saved values read as the default.
// Matching is exact, including case.
TEST(SettingsTypes, CasesInOrderWithTheirRawValues) {
  using S = std::vector<std::string>;
  EXPECT_EQ(raws<ResolutionOption>(), (S{"auto", "balanced", "saver", "minimal"}));
  EXPECT_EQ(raws<ColorMode>(), (S{"standard", "smooth", "full"}));
  EXPECT_EQ(raws<Arrangement>(), (S{"extended", "main", "mirror"}));
  EXPECT_EQ(raws<EdgeSide>(), (S{"left", "right"}));
  EXPECT_EQ(raws<AudioRoute>(), (S{"mac", "remote", "both"}));
  EXPECT_EQ(Arrangement::fromRawValue("diagonal"), std::nullopt);
  EXPECT_EQ(AudioRoute::fromRawValue("MAC"), std::nullopt);
  EXPECT_EQ(EdgeSide::fromRawValue("Right"), std::nullopt);
  EXPECT_EQ(ResolutionOption::fromRawValue(""), std::nullopt);
}

TEST(SettingsTypes, TenBit) {
  EXPECT_FALSE(ColorMode(ColorMode::standard).tenBit());
  EXPECT_TRUE(ColorMode(ColorMode::smooth).tenBit());
  EXPECT_TRUE(ColorMode(ColorMode::full).tenBit());
}

TEST(AppLanguage, FourteenCasesWithTheirRawValuesAndNames) {
  auto all = AppLanguage::allCases();
  // Fatal on a wrong size, since front() and back() must not be called on an empty list.
  ASSERT_EQ(all.size(), 14u);
  EXPECT_EQ(all.front(), AppLanguage::system);
  EXPECT_EQ(all.back(), AppLanguage::ja);
  for (AppLanguage language : all) EXPECT_EQ(AppLanguage::fromRawValue(language.rawValue()), language);
  EXPECT_EQ(AppLanguage::fromRawValue("DE"), std::nullopt);
  EXPECT_EQ(AppLanguage::fromRawValue("pt"), std::nullopt);
  EXPECT_EQ(AppLanguage(AppLanguage::ro).nativeName(), "Română");
  EXPECT_EQ(AppLanguage(AppLanguage::ja).nativeName(), "日本語");
}

}  // namespace
}  // namespace orv::model
