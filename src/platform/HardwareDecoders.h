#pragma once
// Which video formats the machine decodes in hardware. Software decoding is always there
// and is not reported here. Any thread; every call asks the system afresh.

#include "media/NalUnits.h"

namespace orv::platform {

class HardwareDecoders {
 public:
  virtual ~HardwareDecoders() = default;
  // True only when a hardware decoder for the format can be opened on this machine now.
  virtual bool decodes(media::VideoCodec format) = 0;
};

}  // namespace orv::platform
