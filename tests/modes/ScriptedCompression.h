#pragma once
// A video compression for the self test's tests: each frame becomes one sample at once, a
// keyframe first, with two parameter sets for H.264 and three for HEVC; the test scripts
// which sessions are refused and which frames fail.

#include <atomic>
#include <functional>
#include <memory>

#include "platform/VideoCompression.h"

namespace orv::test {

class ScriptedCompression final : public platform::VideoCompression {
 public:
  // Refuses the session when true.
  std::function<bool(const platform::CompressionSpec&, const platform::CompressionProperties&)> refuse;
  // The frame with this index (from 0, in every session) fails with failStatus; -1: none.
  int failFrame = -1;
  bool failAll = false;
  std::string failText = "encode: Invalid data found when processing input";

  base::Result<std::unique_ptr<platform::CompressionSession>> createSession(
      const platform::CompressionSpec& spec, const platform::CompressionProperties& props) override {
    if (refuse && refuse(spec, props)) return base::makeError(base::Errc::unavailable, "scripted refusal");
    return std::unique_ptr<platform::CompressionSession>(std::make_unique<Session>(*this, spec, props));
  }

 private:
  class Session final : public platform::CompressionSession {
   public:
    Session(const ScriptedCompression& owner, const platform::CompressionSpec& spec,
            const platform::CompressionProperties& props)
        : owner_(owner),
          format_(props.profile == platform::VideoProfile::hevcMain10 ? media::PixelFormat::i010
                                                                      : media::PixelFormat::i420) {
      auto sets = std::make_shared<platform::ParameterSets>();
      if (spec.codec == media::VideoCodec::h264) {
        *sets = {{0x67, 0x64}, {0x68, 0xEE}};
      } else {
        *sets = {{0x40, 0x01, 0x0C}, {0x42, 0x01, 0x01}, {0x44, 0x01}};
      }
      sets_ = sets;
    }
    void encode(media::FramePtr frame, std::int64_t pts, int, bool,
                platform::CompressionOutput output) override {
      frame.reset();
      const int index = count_++;
      if (invalid_) return output(base::makeError(base::Errc::cancelled, "invalidated"));
      if (owner_.failAll || index == owner_.failFrame)
        return output(base::makeError(base::Errc::failed, owner_.failText));
      output(platform::CompressedSample{index != 0, sets_,
                                        base::Bytes{0, 0, 0, 2, 0x26, static_cast<std::uint8_t>(pts)}});
    }
    void invalidate() override { invalid_ = true; }
    media::PixelFormat inputFormat() const override { return format_; }
    std::string encoderName() const override { return "scripted"; }
    bool isHardware() const override { return false; }

   private:
    const ScriptedCompression& owner_;
    media::PixelFormat format_;
    std::shared_ptr<const platform::ParameterSets> sets_;
    int count_ = 0;
    bool invalid_ = false;
  };
};

}  // namespace orv::test
