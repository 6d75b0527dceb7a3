#pragma once
// A video compression for the frame-flow tests that knows which picture it was given: each
// session records the timestamp of every submitted frame and whether a keyframe was asked
// for, and answers at once on the caller's thread with a tiny sample, or with a failure
// when it was created while `failNewSessions` was set.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/VideoCompression.h"

namespace orv::test {

class RecordingCompression final : public platform::VideoCompression {
 public:
  struct Submitted {
    double frame;  // the frame's timestamp: the tests number their frames with it
    bool key;
    int session;  // 1 for the first session created, 2 for the next ...
    media::PixelFormat format;
  };

  base::Result<std::unique_ptr<platform::CompressionSession>> createSession(
      const platform::CompressionSpec& spec, const platform::CompressionProperties& props) override {
    std::lock_guard lock(mutex_);
    created_.push_back({spec, props});
    if (refuse) return base::makeError(base::Errc::unavailable, "refused");
    return std::unique_ptr<platform::CompressionSession>(
        std::make_unique<Session>(*this, static_cast<int>(created_.size()), failNewSessions,
                                  spec.preferHardware ? media::PixelFormat::nv12 : softwareFormat));
  }

  std::vector<Submitted> submitted() const {
    std::lock_guard lock(mutex_);
    return submitted_;
  }
  // The frames (by timestamp) the encoders were handed, in order.
  std::vector<double> frames() const {
    std::vector<double> out;
    for (const auto& s : submitted()) out.push_back(s.frame);
    return out;
  }
  struct Created {
    platform::CompressionSpec spec;
    platform::CompressionProperties props;
  };
  std::vector<Created> created() const {
    std::lock_guard lock(mutex_);
    return created_;
  }

  bool refuse = false;               // creation fails
  bool failNewSessions = false;      // sessions created while set fail every frame
  std::atomic<bool> failing{false};  // every session fails every frame while set
  // The layout of sessions created without the wish for hardware (the safe encoder's);
  // the others read NV12.
  media::PixelFormat softwareFormat = media::PixelFormat::nv12;

 private:
  class Session final : public platform::CompressionSession {
   public:
    Session(RecordingCompression& owner, int number, bool fail, media::PixelFormat format)
        : owner_(owner), number_(number), fail_(fail), format_(format) {}
    void encode(media::FramePtr frame, std::int64_t, int, bool forceKeyFrame,
                platform::CompressionOutput output) override {
      if (invalid_) return output(base::makeError(base::Errc::cancelled, "invalidated"));
      {
        std::lock_guard lock(owner_.mutex_);
        owner_.submitted_.push_back({frame->timestamp, forceKeyFrame, number_, frame->format});
      }
      if (fail_ || owner_.failing) return output(base::makeError(base::Errc::failed, "-12902"));
      auto sets = std::make_shared<const platform::ParameterSets>(platform::ParameterSets{{0x40, 0x01}});
      output(platform::CompressedSample{!forceKeyFrame, sets, base::Bytes{0, 0, 0, 1, 0x26}});
    }
    void invalidate() override { invalid_ = true; }
    media::PixelFormat inputFormat() const override { return format_; }
    std::string encoderName() const override { return "recording"; }
    bool isHardware() const override { return false; }

   private:
    RecordingCompression& owner_;
    int number_;
    bool fail_;
    media::PixelFormat format_;
    bool invalid_ = false;
  };

  mutable std::mutex mutex_;
  std::vector<Created> created_;
  std::vector<Submitted> submitted_;
};

}  // namespace orv::test
