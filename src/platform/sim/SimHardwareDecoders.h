/*
 * Answers whether a codec can be decoded from two flags that a test may flip at any time, even
 * from another thread.
 */
#pragma once
// Hardware decoders as the test says: none unless set.

#include <atomic>

#include "platform/HardwareDecoders.h"

namespace orv::platform::sim {

class SimHardwareDecoders final : public HardwareDecoders {
 public:
  void setHevc(bool on) { hevc_ = on; }
  void setH264(bool on) { h264_ = on; }
  base::Result<bool> decodes(media::VideoCodec format) override {
    switch (format) {
      case media::VideoCodec::h264:
        return h264_.load();
      case media::VideoCodec::hevc:
        return hevc_.load();
    }
    // Any other codec value is answered with a plain false, not with an error.
    return false;
  }

 private:
  std::atomic<bool> hevc_{false};
  std::atomic<bool> h264_{false};
};

}  // namespace orv::platform::sim
