#pragma once
// What a VA-API device says it can do: its profiles, each with its entry points. A format
// counts as decoded in hardware only when the device offers the profile that the sending
// side's encoders produce with the decoding entry point (VLD): HEVC Main, H.264 High.

#include <va/va.h>

#include <span>
#include <vector>

#include "base/Result.h"
#include "media/NalUnits.h"

namespace orv::platform::linux_::internal {

struct VaProfileOffer {
  VAProfile profile = VAProfileNone;
  std::vector<VAEntrypoint> entrypoints;
};

bool decodesInHardware(media::VideoCodec format, std::span<const VaProfileOffer> offers);

// Every profile of the device with its entry points; libva's text when it cannot be asked.
base::Result<std::vector<VaProfileOffer>> queryProfiles(VADisplay display);

}  // namespace orv::platform::linux_::internal
