// Which formats count as decoded in hardware, from the profiles a VA-API device lists: the
// profile the sending side's encoders produce, with the decoding entry point.

#include "platform/linux/internal/VaapiProfiles.h"

#include <gtest/gtest.h>

namespace orv::platform::linux_::internal {
namespace {

using media::VideoCodec;

// One and the same offer has to carry both the right profile and VAEntrypointVLD, VA-API's entry
// point for decoding a whole bitstream. The EncSlice entry points are for encoding and do not
// count, even under the right profile.
TEST(VaapiProfilesTest, AFormatCountsOnlyWithItsProfileAndTheDecodingEntryPoint) {
  const VaProfileOffer h264High{VAProfileH264High, {VAEntrypointVLD, VAEntrypointEncSlice}};
  const VaProfileOffer h264Main{VAProfileH264Main, {VAEntrypointVLD}};
  const VaProfileOffer hevcMain{VAProfileHEVCMain, {VAEntrypointVLD}};
  const VaProfileOffer hevcEncodeOnly{VAProfileHEVCMain, {VAEntrypointEncSlice, VAEntrypointEncSliceLP}};
  const VaProfileOffer hevcMain10{VAProfileHEVCMain10, {VAEntrypointVLD}};
  const VaProfileOffer hevcNoEntrypoints{VAProfileHEVCMain, {}};
  const VaProfileOffer vp9{VAProfileVP9Profile0, {VAEntrypointVLD}};
  const VaProfileOffer jpeg{VAProfileJPEGBaseline, {VAEntrypointVLD}};

  struct Case {
    const char* name;
    std::vector<VaProfileOffer> offers;
    bool hevc;
    bool h264;
  };
  // Neighbouring profiles do not stand in for each other: HEVC Main 10 does not give Main, nor
  // H.264 Main give High. In the older GPU's list Main comes before High, so a search that stopped
  // at the first H.264 offer would fail.
  const Case cases[] = {
      {"no profiles", {}, false, false},
      {"an older GPU: H.264 only", {h264Main, h264High, jpeg}, false, true},
      {"HEVC and H.264", {h264High, hevcMain, hevcMain10, vp9}, true, true},
      {"HEVC encoding only", {h264High, hevcEncodeOnly}, false, true},
      {"HEVC listed without entry points", {hevcNoEntrypoints}, false, false},
      {"HEVC Main 10 without Main", {hevcMain10}, false, false},
      {"H.264 Main without High", {h264Main, vp9}, false, false},
  };
  // Both codecs are asked about each list, so an offer for one cannot pass as support for the
  // other.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodesInHardware(VideoCodec::hevc, c.offers), c.hevc);
    EXPECT_EQ(decodesInHardware(VideoCodec::h264, c.offers), c.h264);
  }
}

}  // namespace
}  // namespace orv::platform::linux_::internal
