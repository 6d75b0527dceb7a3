/*
 * Stands in for a video encoder by logging each request and answering it at once with a made-up
 * sample or a scripted error. createSession() notes the attempt, then refuses or builds a session
 * that refers back to its owner, so the owner must outlive it. encode() adds to the owner's list
 * under the owner's mutex and calls the output before it returns.
 */
#include "platform/sim/SimVideoCompression.h"

namespace orv::platform::sim {

class SimCompressionSession final : public CompressionSession {
 public:
  SimCompressionSession(SimVideoCompression& owner, const CompressionSpec& spec,
                        const CompressionProperties& props)
      : owner_(owner),
        codec_(spec.codec),
        error_(owner.frameError),
        format_(props.profile == VideoProfile::hevcMain10 ? media::PixelFormat::p010
                                                          : media::PixelFormat::nv12),
        description_(std::make_shared<const ParameterSets>(SimVideoCompression::parameterSets())) {}

  void encode(media::FramePtr frame, std::int64_t pts, int timescale, bool forceKeyFrame,
              CompressionOutput output) override {
    if (invalid_) {
      output(base::makeError(base::Errc::cancelled, "sim: invalidated"));
      return;
    }
    {
      // The lock ends with this block, before any output runs, so a callback may call submitted()
      // without deadlock. A frame that frameError then fails is still listed; one refused after
      // invalidate() is not.
      std::lock_guard lock(owner_.mutex_);
      owner_.submitted_.push_back({pts, timescale, forceKeyFrame});
    }
    frame.reset();
    if (error_) {
      output(*error_);
      return;
    }
    bool key = forceKeyFrame || pts == 0;
    // One NAL unit of a slice type, behind its length: 5 (H.264 IDR) or 19 << 1 (HEVC IDR).
    std::uint8_t header = codec_ == media::VideoCodec::h264 ? (key ? 0x65 : 0x41) : (key ? 0x26 : 0x02);
    // The length 2 counts the header and the last byte, which is pts modulo 256. An unforced H.264
    // frame with pts 300 gives 0, 0, 0, 2, 0x41, 44.
    base::Bytes data = {0, 0, 0, 2, header, static_cast<std::uint8_t>(pts)};
    output(CompressedSample{!key, description_, std::move(data)});
  }
  void invalidate() override { invalid_ = true; }
  media::PixelFormat inputFormat() const override { return format_; }
  std::string encoderName() const override { return "sim"; }
  bool isHardware() const override { return false; }

 private:
  SimVideoCompression& owner_;
  media::VideoCodec codec_;
  std::optional<base::Error> error_;
  media::PixelFormat format_;
  std::shared_ptr<const ParameterSets> description_;
  bool invalid_ = false;
};

base::Result<std::unique_ptr<CompressionSession>> SimVideoCompression::createSession(
    const CompressionSpec& spec, const CompressionProperties& props) {
  {
    // Noted before the refusal check, so that attempts() shows refused requests too.
    std::lock_guard lock(mutex_);
    attempts_.push_back({spec, props});
  }
  if (refuseAll || (refuseLowLatency && spec.lowLatencyRateControl)) {
    return base::makeError(base::Errc::unavailable, "sim: refused");
  }
  return std::unique_ptr<CompressionSession>(std::make_unique<SimCompressionSession>(*this, spec, props));
}

std::vector<SimVideoCompression::Created> SimVideoCompression::attempts() const {
  std::lock_guard lock(mutex_);
  return attempts_;
}

std::vector<SimVideoCompression::Submitted> SimVideoCompression::submitted() const {
  std::lock_guard lock(mutex_);
  return submitted_;
}

const ParameterSets& SimVideoCompression::parameterSets() {
  static const ParameterSets sets = {{0x40, 0x01, 0x0c}, {0x42, 0x01, 0x01}, {0x44, 0x01}};
  return sets;
}

}  // namespace orv::platform::sim
