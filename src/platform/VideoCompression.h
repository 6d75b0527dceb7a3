#pragma once
// Video compression sessions: one picture in, one compressed picture out, in real time.
// A session is created with its settings in one go (the encoder is opened then), takes
// frames on one thread of the owner and reports each result on its own output thread.
//
// Output is in the sample form of ISO/IEC 14496-15: NAL units behind 4-byte big-endian
// lengths, the parameter sets apart in the session's current format description.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Bytes.h"
#include "base/Result.h"
#include "media/NalUnits.h"
#include "media/VideoFrame.h"

namespace orv::platform {

enum class VideoProfile { h264High, hevcMain, hevcMain10 };

// What the session is created with (one creation attempt).
struct CompressionSpec {
  int width = 0;
  int height = 0;
  media::VideoCodec codec = media::VideoCodec::hevc;
  bool preferHardware = true;          // a hardware encoder when there is one; not required
  bool lowLatencyRateControl = false;  // the attempt fails where the encoder has no such mode
};

// The session's properties, in the words of the caller; a backend maps each to its own.
struct CompressionProperties {
  bool realTime = true;
  bool allowFrameReordering = false;
  VideoProfile profile = VideoProfile::hevcMain;
  int expectedFrameRate = 60;
  int maxKeyFrameInterval = 3600;            // frames
  double maxKeyFrameIntervalDuration = 120;  // seconds
  std::int64_t averageBitRate = 0;           // bits per second
  std::int64_t dataRateLimitBytes = 0;       // at most this many bytes ...
  double dataRateLimitSeconds = 1;           // ... within this many seconds
  std::optional<double> quality;             // 0...1; 1 is the best the encoder can do
  bool prioritizeSpeedOverQuality = false;
  // Primaries, transfer function and matrix are always BT.709, range video.
};

// The parameter sets of the stream as it currently is (a format description).
using ParameterSets = std::vector<base::Bytes>;

struct CompressedSample {
  // The picture depends on earlier ones (absent on keyframes).
  bool notSync = false;
  // The format description in force for this sample; never null.
  std::shared_ptr<const ParameterSets> format;
  // The NAL units of the picture, each behind its 4-byte big-endian length.
  base::Bytes data;
};

// The compressed picture, or why there is none: a frame the encoder failed (in the
// encoder's own words) or dropped, or one submitted after invalidate() (Errc::cancelled).
using CompressionOutput = std::function<void(base::Result<CompressedSample> sample)>;

class CompressionSession {
 public:
  virtual ~CompressionSession() = default;

  // Submits one frame with presentation time pts / timescale. `output` runs exactly once for
  // it, on the session's output thread, in submission order; the frame is held until then.
  // After invalidate() it runs at once, on the caller's thread, with Errc::cancelled.
  virtual void encode(media::FramePtr frame, std::int64_t pts, int timescale, bool forceKeyFrame,
                      CompressionOutput output) = 0;
  // Completes the frames in progress (their output calls run before it returns) and
  // releases the encoder. Not on the output thread. Destroying the session does the same.
  virtual void invalidate() = 0;

  // The layout the session reads; the capture delivers exactly this.
  virtual media::PixelFormat inputFormat() const = 0;
  // The encoder in use, as its library names it ("libx264", "hevc_vaapi").
  virtual std::string encoderName() const = 0;
  virtual bool isHardware() const = 0;
};

class VideoCompression {
 public:
  virtual ~VideoCompression() = default;
  virtual base::Result<std::unique_ptr<CompressionSession>> createSession(
      const CompressionSpec& spec, const CompressionProperties& props) = 0;
};

}  // namespace orv::platform
