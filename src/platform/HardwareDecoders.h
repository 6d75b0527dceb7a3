#pragma once
// Which video formats the machine decodes in hardware. Software decoding is always there
// and is not reported here. Any thread; every call asks the system afresh.

#include "base/Result.h"
#include "media/NalUnits.h"

namespace orv::platform {

class HardwareDecoders {
 public:
  virtual ~HardwareDecoders() = default;
  // True only when a hardware decoder for the format can be used on this machine now;
  // false when the machine has none for it; an error when the hardware is there but could
  // not be asked.
  virtual base::Result<bool> decodes(media::VideoCodec format) = 0;
};

}  // namespace orv::platform
