#pragma once
// Which video formats the machine decodes in hardware. Software decoding is always there
// and is not reported here. Any thread; every call asks the system afresh.

namespace orv::platform {

enum class VideoFormat { h264, hevc };

class HardwareDecoders {
 public:
  virtual ~HardwareDecoders() = default;
  // True only when a hardware decoder for the format can be opened on this machine now.
  virtual bool decodes(VideoFormat format) = 0;
};

}  // namespace orv::platform
