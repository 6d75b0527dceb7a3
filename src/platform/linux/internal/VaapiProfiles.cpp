/*
 * Asks a VA-API driver for its profiles and entry points, and judges from such a list whether a
 * video format can be decoded. The two halves meet in VaProfileOffer alone, so the judgement needs
 * no device.
 */
#include "platform/linux/internal/VaapiProfiles.h"

#include <algorithm>
#include <string>

namespace orv::platform::linux_::internal {
namespace {

VAProfile decodeProfile(media::VideoCodec format) {
  switch (format) {
    case media::VideoCodec::h264:
      return VAProfileH264High;
    case media::VideoCodec::hevc:
      return VAProfileHEVCMain;
  }
  // Reached by a value outside the enumerators handled above.
  return VAProfileNone;
}

base::Error vaError(const char* what, VAStatus status) {
  return base::makeError(base::Errc::unavailable, std::string(what) + ": " + vaErrorStr(status));
}

}  // namespace

bool decodesInHardware(media::VideoCodec format, std::span<const VaProfileOffer> offers) {
  const VAProfile wanted = decodeProfile(format);
  // Profile and VLD must stand in the same offer: H.264 High with encoding entry points alone does
  // not count.
  return std::any_of(offers.begin(), offers.end(), [&](const VaProfileOffer& offer) {
    return offer.profile == wanted && std::find(offer.entrypoints.begin(), offer.entrypoints.end(),
                                                VAEntrypointVLD) != offer.entrypoints.end();
  });
}

base::Result<std::vector<VaProfileOffer>> queryProfiles(VADisplay display) {
  // libva writes into arrays the caller allocates, so the driver's maxima must be known and
  // positive before the queries.
  int maxProfiles = vaMaxNumProfiles(display);
  int maxEntrypoints = vaMaxNumEntrypoints(display);
  if (maxProfiles <= 0 || maxEntrypoints <= 0) {
    return base::makeError(base::Errc::unavailable, "the VA-API driver lists no profiles");
  }
  std::vector<VAProfile> profiles(static_cast<std::size_t>(maxProfiles));
  int count = 0;
  if (VAStatus st = vaQueryConfigProfiles(display, profiles.data(), &count); st != VA_STATUS_SUCCESS) {
    return vaError("vaQueryConfigProfiles", st);
  }
  // The driver's count is held within the array, so a negative or too large one can neither wrap
  // in the cast nor add made-up profiles.
  profiles.resize(static_cast<std::size_t>(std::clamp(count, 0, maxProfiles)));
  std::vector<VaProfileOffer> offers;
  for (VAProfile profile : profiles) {
    // Starts at full size as the query's buffer; the resize below leaves the entries filled in.
    VaProfileOffer offer{profile, std::vector<VAEntrypoint>(static_cast<std::size_t>(maxEntrypoints))};
    int n = 0;
    // A profile whose entry points cannot be read offers none.
    if (vaQueryConfigEntrypoints(display, profile, offer.entrypoints.data(), &n) != VA_STATUS_SUCCESS) n = 0;
    offer.entrypoints.resize(static_cast<std::size_t>(std::clamp(n, 0, maxEntrypoints)));
    offers.push_back(std::move(offer));
  }
  return offers;
}

}  // namespace orv::platform::linux_::internal
