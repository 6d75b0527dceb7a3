#pragma once
// Hardware decoding as FFmpeg can reach it: a format counts when FFmpeg's decoder for it
// offers VA-API (the hardware path the receiving pipeline uses) and a VA-API device on one
// of the render nodes in /dev/dri offers the format's decode profile. Without a GPU (no
// render node) nothing counts; a render node whose device cannot be opened or asked is an
// error, unless another node decodes the format.

#include <filesystem>

#include "platform/HardwareDecoders.h"

namespace orv::platform::linux_ {

class FfmpegHardwareDecoders final : public HardwareDecoders {
 public:
  explicit FfmpegHardwareDecoders(std::filesystem::path driDir = "/dev/dri");
  base::Result<bool> decodes(media::VideoCodec format) override;

 private:
  std::filesystem::path driDir_;
};

}  // namespace orv::platform::linux_
