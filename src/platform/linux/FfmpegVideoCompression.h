#pragma once
// Video compression with FFmpeg: VAAPI (h264_vaapi, hevc_vaapi) where the machine has a
// render node and a trial picture encodes on it, else libx264 and libx265 tuned for zero
// latency (no B-frames, no look-ahead, one packet out per frame in, forced keyframes IDR).
// A hardware session that cannot be opened falls back to software for that session.

#include <memory>
#include <string>

#include "platform/VideoCompression.h"

namespace orv::platform::linux_ {

class FfmpegVideoCompression final : public VideoCompression {
 public:
  struct Options {
    bool probeHardware = true;  // false: software only (tests, benchmarks)
  };
  // Probes the hardware once, here.
  FfmpegVideoCompression();
  explicit FfmpegVideoCompression(Options options);
  ~FfmpegVideoCompression() override;

  base::Result<std::unique_ptr<CompressionSession>> createSession(
      const CompressionSpec& spec, const CompressionProperties& props) override;

  // Which encoders are in use and why: "FFmpeg VAAPI (h264, hevc)", or
  // "FFmpeg libx264/libx265 (no VAAPI: no render node in /dev/dri)".
  const std::string& description() const { return description_; }

  // Encoder threads for a software session of this size.
  static int softwareThreads(media::VideoCodec codec, int width, int height);

 private:
  struct Hardware;
  std::unique_ptr<Hardware> hw_;
  std::string description_;
};

}  // namespace orv::platform::linux_
