/*
 * Checks two calculations with made-up values, without opening a display: chooseSpareOutput picks
 * an output and a CRTC that may be taken over, and reducedBlanking works out the timings of a
 * mode. The first is compared with exact choices, the second with the limits its timings have to
 * keep.
 */
#include <gtest/gtest.h>

#include "platform/linux/internal/X11Outputs.h"

namespace orv::platform::linux_::internal {
namespace {

TEST(X11OutputsTest, ADisconnectedOutputWithAFreeCrtcIsChosenVirtualFirst) {
  constexpr RRCrtc kBusy = 10, kFree1 = 11, kFree2 = 12;
  const std::set<RRCrtc> freeCrtcs = {kFree1, kFree2};
  // In order: id, name, whether it is disconnected, its current CRTC (0 for none) and the CRTCs it
  // can use.
  const OutputFacts screen{1, "eDP-1", false, kBusy, {kBusy, kFree1}};
  const OutputFacts hdmi{2, "HDMI-1", true, 0, {kBusy, kFree1}};
  const OutputFacts virtual1{3, "VIRTUAL1", true, 0, {kFree2}};
  const OutputFacts monitorOff{4, "DP-1", false, 0, {kFree1}};  // connected, switched off by the user
  const OutputFacts noFreeCrtc{5, "DP-2", true, 0, {kBusy}};
  const OutputFacts reusedDummy{6, "DUMMY3", false, 0, {kFree2}};  // connected since we drove it
  struct Case {
    const char* name;
    std::vector<OutputFacts> outputs;
    std::set<RROutput> oursBefore;
    std::optional<RROutput> output;
    RRCrtc crtc = 0;
  };
  // HDMI-1 lists kBusy first, but only kFree1 is in freeCrtcs, so that is chosen. VIRTUAL1 wins
  // although it comes last. An output in oursBefore may be connected, yet not while it is on a
  // CRTC: eDP-1 is refused although kFree1 is in its list.
  const Case cases[] = {
      {"a disconnected connector, its first free CRTC", {screen, hdmi}, {}, 2, kFree1},
      {"VIRTUAL* before it", {screen, hdmi, virtual1}, {}, 3, kFree2},
      {"never a monitor the user switched off", {screen, monitorOff}, {}, std::nullopt},
      {"none without a free CRTC in its list", {screen, noFreeCrtc}, {}, std::nullopt},
      {"a connected output driven by us before", {screen, hdmi, reusedDummy}, {6}, 6, kFree2},
      {"not when it was not ours", {screen, reusedDummy}, {}, std::nullopt},
      {"not an output on a CRTC", {screen}, {1}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chosen = chooseSpareOutput(c.outputs, freeCrtcs, c.oursBefore);
    // Stops here on a mismatch, because *c.output below needs a value.
    ASSERT_EQ(chosen.has_value(), c.output.has_value());
    if (!chosen) continue;
    EXPECT_EQ(chosen->output, *c.output);
    EXPECT_EQ(chosen->crtc, c.crtc);
  }
}

TEST(X11OutputsTest, ReducedBlankingKeepsTheRefreshAndALowClock) {
  // The first entry names the tuple type, from which the bare lists after it are built.
  for (const auto& [w, h, hz] : {std::tuple{1280, 720, 60.0},
                                 {2560, 1440, 60.0},
                                 {5120, 2880, 60.0},
                                 {1920, 1080, 120.0},
                                 {640, 480, 0.0}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + "@" + std::to_string(hz));
    const auto t = reducedBlanking(w, h, hz);
    EXPECT_EQ(t.width, static_cast<unsigned>(w));
    EXPECT_EQ(t.height, static_cast<unsigned>(h));
    EXPECT_TRUE(t.width < t.hSyncStart && t.hSyncStart < t.hSyncEnd && t.hSyncEnd <= t.hTotal);
    EXPECT_TRUE(t.height < t.vSyncStart && t.vSyncStart < t.vSyncEnd && t.vSyncEnd <= t.vTotal);
    // Pixels per second divided by the pixels of a whole frame, blanking included.
    const double refresh = static_cast<double>(t.dotClock) / (double(t.hTotal) * t.vTotal);
    EXPECT_NEAR(refresh, hz > 0 ? hz : 60.0, 0.01);  // no refresh given: 60 Hz
    // At least 460 us of vertical blanking.
    EXPECT_GE(double(t.vTotal - t.height) / (refresh * t.vTotal), 460e-6);
  }
  // 2560x1440 at 60 Hz within what an HDMI 2.0 connector carries (600 MHz).
  EXPECT_LT(reducedBlanking(2560, 1440, 60).dotClock, 600'000'000u);
}

}  // namespace
}  // namespace orv::platform::linux_::internal
