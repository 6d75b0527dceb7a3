#pragma once
// A video compression that encodes nothing: each frame becomes a tiny made-up sample at
// once, on the caller's thread, so that tests of the encoder's rules run without a codec.
// A test scripts refusals and failures and reads back what sessions were asked for.

#include <mutex>
#include <optional>
#include <vector>

#include "platform/VideoCompression.h"

namespace orv::platform::sim {

class SimVideoCompression final : public VideoCompression {
 public:
  struct Created {
    CompressionSpec spec;
    CompressionProperties props;
  };
  struct Submitted {
    std::int64_t pts;
    int timescale;
    bool forceKeyFrame;
  };

  base::Result<std::unique_ptr<CompressionSession>> createSession(
      const CompressionSpec& spec, const CompressionProperties& props) override;

  // Scripting, set before creating sessions.
  bool refuseLowLatency = false;          // creation with the low-latency rate control fails
  bool refuseAll = false;                 // every creation fails
  std::optional<base::Error> frameError;  // every frame fails with this error

  // What happened, in order (attempts that were refused included).
  std::vector<Created> attempts() const;
  std::vector<Submitted> submitted() const;

  // The parameter sets every keyframe carries.
  static const ParameterSets& parameterSets();

 private:
  friend class SimCompressionSession;
  mutable std::mutex mutex_;
  std::vector<Created> attempts_;
  std::vector<Submitted> submitted_;
};

}  // namespace orv::platform::sim
