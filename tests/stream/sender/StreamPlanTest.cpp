/*
 * Checks how planStream turns a receiver's panel, decoders and link into one stream plan,
 * comparing whole plans with fixed figures. The table test fills a fresh StreamRequest for each
 * row, so rows do not depend on each other, and names the row in a failure. Separate tests cover a
 * missing against an empty decoder list, panels so lopsided that no plan comes back, and the
 * clamping of millimetres by clampedPanelMM.
 */
#include "stream/sender/StreamPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orv::stream {
namespace {

using link::LinkKind;
using model::ColorMode;
using model::ResolutionOption;
using model::VideoCodec;

struct Case {
  const char* name;
  std::int64_t panelW;
  std::int64_t panelH;
  VideoCodec decoder;  // what the receiver lists
  ResolutionOption resolution;
  ColorMode color;
  bool lowLatency;
  LinkKind kind;
  // How many streams share a link that is not wired. At maximum quality two of them get 45000000
  // each, while a wired link keeps its 150000000 even with 3.
  int share;
  StreamPlan expected;
};

// Fills StreamPlan by position, so the arguments must stay in the order of its fields; two swapped
// flags would still compile. Below maximum quality, a wired bit rate is width x height x fps x
// 0.16: 2560 x 1440 x 60 x 0.16 = 35389440. On Wi-Fi with a share of 1 the factor is 0.045, so
// 1280 x 720 x 60 gives 2488320.
StreamPlan plan(int w, int h, bool hiDPI, VideoCodec codec, bool tenBit, bool maxQuality, int fps,
                std::int64_t bitrate, int maxOutstanding) {
  return StreamPlan{w, h, hiDPI, codec, tenBit, maxQuality, fps, bitrate, maxOutstanding};
}

constexpr auto hevc = VideoCodec::hevc;
constexpr auto h264 = VideoCodec::h264;
const ResolutionOption autoRes = ResolutionOption::auto_;
const ColorMode standard = ColorMode::standard;

// Fitting keeps the aspect ratio, then rounds down: 7000 x 3001 scales by 5120 / 7000 to a height
// of about 2195, which becomes 2194. With H.264, 4002 x 2250 comes to a height of about 2158.9 and
// ends at 2156, the multiple of 4 below. The bit rate is taken from the rounded sides.
TEST(StreamPlanTest, Table) {
  // Maximum quality needs full colour, low latency and HEVC together. Without low latency, full
  // colour is still 10 bit but runs at 60 fps.
  const Case cases[] = {
      // Size: floor, fit into 5120 x 2880 (even sides), the resolution option.
      {"the worked example", 2560, 1440, hevc, autoRes, standard, false, LinkKind::ethernet, 1,
       plan(2560, 1440, true, hevc, false, false, 60, 35389440, 2)},
      {"a panel of nothing gets the floor", 0, 0, hevc, autoRes, standard, false, LinkKind::ethernet, 1,
       plan(1280, 720, true, hevc, false, false, 60, 8847360, 2)},
      {"negative sizes get the floor", -5, -7, hevc, autoRes, standard, false, LinkKind::ethernet, 1,
       plan(1280, 720, true, hevc, false, false, 60, 8847360, 2)},
      {"6016 x 3384 fits 5120 x 2880", 6016, 3384, hevc, autoRes, standard, false, LinkKind::ethernet, 1,
       plan(5120, 2880, true, hevc, false, false, 60, 141557760, 2)},
      {"a fitted odd side rounds down to even", 7000, 3001, hevc, autoRes, standard, false,
       LinkKind::ethernet, 1, plan(5120, 2194, true, hevc, false, false, 60, 107839488, 2)},
      {"balanced", 2560, 1440, hevc, ResolutionOption::balanced, standard, false, LinkKind::ethernet, 1,
       plan(1920, 1080, true, hevc, false, false, 60, 19906560, 2)},
      {"minimal", 2560, 1440, hevc, ResolutionOption::minimal, standard, false, LinkKind::ethernet, 1,
       plan(1920, 1080, false, hevc, false, false, 60, 19906560, 2)},
      // H.264: fitted into 3840 x 2160, sides multiples of 4.
      {"H.264 5120 x 2880", 5120, 2880, h264, autoRes, standard, false, LinkKind::ethernet, 1,
       plan(3840, 2160, true, h264, false, false, 60, 79626240, 2)},
      {"H.264 4000 x 2000", 4000, 2000, h264, autoRes, standard, false, LinkKind::ethernet, 1,
       plan(3840, 1920, true, h264, false, false, 60, 70778880, 2)},
      {"H.264 fitted sides round down to 4", 4002, 2250, h264, autoRes, standard, false, LinkKind::ethernet,
       1, plan(3840, 2156, true, h264, false, false, 60, 79478784, 2)},
      // Colour: 10 bit only with HEVC; 30 fps only at maximum quality.
      {"full without low latency", 2560, 1440, hevc, autoRes, ColorMode::full, false, LinkKind::ethernet, 1,
       plan(2560, 1440, true, hevc, true, false, 60, 35389440, 2)},
      {"full with H.264 is 8 bit at 60", 2560, 1440, h264, autoRes, ColorMode::full, true, LinkKind::ethernet,
       1, plan(2560, 1440, true, h264, false, false, 60, 35389440, 2)},
      {"smooth is 10 bit", 2560, 1440, hevc, autoRes, ColorMode::smooth, true, LinkKind::ethernet, 1,
       plan(2560, 1440, true, hevc, true, false, 60, 35389440, 2)},
      {"maximum quality takes the wired cap at 30", 2560, 1440, hevc, autoRes, ColorMode::full, true,
       LinkKind::thunderbolt, 1, plan(2560, 1440, true, hevc, true, true, 30, 150000000, 2)},
      // Bit rates on links that are not wired, alone and shared.
      {"wireless raw rate", 1280, 720, hevc, autoRes, standard, false, LinkKind::wifi, 1,
       plan(1280, 720, true, hevc, false, false, 60, 2488320, 3)},
      {"a share below the floor gets the floor", 1280, 720, hevc, autoRes, standard, false, LinkKind::wifi, 2,
       plan(1280, 720, true, hevc, false, false, 60, 20000000, 3)},
      {"maximum quality shared by two", 2560, 1440, hevc, autoRes, ColorMode::full, true, LinkKind::other, 2,
       plan(2560, 1440, true, hevc, true, true, 30, 45000000, 3)},
      {"the share rule does not touch wired links", 2560, 1440, hevc, autoRes, ColorMode::full, true,
       LinkKind::ethernet, 3, plan(2560, 1440, true, hevc, true, true, 30, 150000000, 2)},
      {"the wireless cap", 5120, 2880, hevc, autoRes, standard, false, LinkKind::wifi, 1,
       plan(5120, 2880, true, hevc, false, false, 60, 39813120, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamRequest r;
    r.peer.panelWidth = c.panelW;
    r.peer.panelHeight = c.panelH;
    r.peer.decoders = std::vector<std::string>{std::string(c.decoder.rawValue())};
    r.resolution = c.resolution;
    r.colorMode = c.color;
    r.lowLatency = c.lowLatency;
    r.linkKind = c.kind;
    r.wirelessShare = c.share;
    auto p = planStream(r);
    // An assertion, because the next line dereferences the plan.
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(*p, c.expected);
  }
}

// Leaving the decoders unset and sending an empty list are different: the first is taken as HEVC,
// the second gets H.264.
TEST(StreamPlanTest, APeerThatListsNoDecodersGetsHevc) {
  StreamRequest r;
  r.peer.panelWidth = 1920;
  r.peer.panelHeight = 1080;
  ASSERT_TRUE(planStream(r).has_value());
  EXPECT_EQ(planStream(r)->codec, VideoCodec::hevc);
  r.peer.decoders = std::vector<std::string>{};
  EXPECT_EQ(planStream(r)->codec, VideoCodec::h264);
}

// Scaling a very long side down to the limit shrinks the other with it: 1000000000000 x 720 leaves
// a height of 720 x 5120 / 1000000000000, far below one pixel.
TEST(StreamPlanTest, APanelThatFitsToLessThanTwoPixelsGivesNoStream) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const std::pair<std::int64_t, std::int64_t> absurd[] = {
      {1000000000000, 720}, {1280, 1000000000000}, {kMax, 1}, {1, kMax}};
  for (auto [w, h] : absurd) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    StreamRequest r;
    r.peer.panelWidth = w;
    r.peer.panelHeight = h;
    // The options influence the planned size, so each is tried; none may bring such a panel back.
    for (auto option : ResolutionOption::allCases()) {
      r.resolution = option;
      EXPECT_FALSE(planStream(r).has_value());
    }
  }
  // Huge on both sides is only large: it fits.
  StreamRequest r;
  r.peer.panelWidth = kMax;
  r.peer.panelHeight = kMax;
  auto p = planStream(r);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->width, p->height);
  EXPECT_LE(p->width, 2880);
}

// Infinity gives 0 like NaN, not the upper limit, while a huge finite value is cut to kMaxPanelMM.
// NaN needs care because its ordered comparisons are false.
TEST(StreamPlanTest, MillimetresAreClampedBeforeTheyDescribeADisplay) {
  EXPECT_EQ(clampedPanelMM(597.5), 597.5);
  EXPECT_EQ(clampedPanelMM(-1), 0);
  EXPECT_EQ(clampedPanelMM(1e300), kMaxPanelMM);
  EXPECT_EQ(clampedPanelMM(std::nan("")), 0);
  EXPECT_EQ(clampedPanelMM(std::numeric_limits<double>::infinity()), 0);
}

}  // namespace
}  // namespace orv::stream
