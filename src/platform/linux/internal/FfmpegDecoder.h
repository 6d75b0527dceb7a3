#pragma once
// One opened libavcodec decoder (h264 or hevc) that takes one access unit at a time and
// gives back its pictures at once: slice threads only (frame threads would hold pictures
// back, a frame each), low delay, and a bound on the picture size so that a stream cannot
// make it allocate without limit. With a VAAPI device the pictures are decoded on the GPU
// and downloaded into system memory (nv12, p010); in software they stay in the decoder's
// own buffers (i420, i010), and a picture holds its AVFrame until the last FramePtr goes.
//
// libavcodec conceals most damage in a stream and says so only in its log, not in its
// return values (with slice threads not even in the frame's error flags), so the decoder
// listens to the log: an error line about its own context during decode() fails that
// access unit, with the line as the error text.
//
// Not thread-safe: one thread at a time.

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "media/VideoFrame.h"
#include "platform/VideoDecoding.h"
#include "platform/linux/internal/Ffmpeg.h"

namespace orv::platform::linux_ {

struct DecoderSettings {
  int threads = 1;                     // slice threads
  std::int64_t maxPixels = 0;          // width x height at most; 0: libavcodec's own limit
  std::shared_ptr<AVBufferRef> vaapi;  // a VAAPI device, or null for software
};

// av_malloc'ed room behind a sample's bytes that the bitstream reader may touch.
inline constexpr std::size_t kSamplePadding = AV_INPUT_BUFFER_PADDING_SIZE;

class FfmpegDecoder {
 public:
  static base::Result<std::unique_ptr<FfmpegDecoder>> open(media::VideoCodec codec,
                                                           const DecoderSettings& settings);
  ~FfmpegDecoder();
  FfmpegDecoder(const FfmpegDecoder&) = delete;
  FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

  struct Outcome {
    std::optional<std::string> error;  // the access unit failed
    std::vector<media::FramePtr> pictures;
    bool hardware = false;  // the pictures came from the GPU
  };
  // Decodes one sample of a block made for this backend (kSamplePadding behind it). The
  // block is rewritten in place into start-code form; with `withSets` the format's
  // parameter sets go in front (after opening, a flush or a new format).
  Outcome decode(const VideoSample& sample, bool withSets);
  // Forgets the pictures in flight; the next access unit must be a keyframe.
  void flush();

  media::VideoCodec codec() const { return codec_; }
  bool isHardware() const { return settings_.vaapi != nullptr; }
  // "h264 in software, 8 slice threads" or "hevc on VAAPI".
  std::string description() const;

  // The log sink every decoder relies on; installed once, before the first open().
  static void installLogCapture();

 private:
  FfmpegDecoder(media::VideoCodec codec, const DecoderSettings& settings);
  std::optional<std::string> takeLoggedError();
  base::Result<media::FramePtr> picture(AvFramePtr frame, double timestamp, bool& hardware);
  static void onLog(void* object, int level, const char* format, std::va_list args);

  media::VideoCodec codec_;
  DecoderSettings settings_;
  CodecContextPtr context_;
  AvFramePtr frame_;
  PacketPtr packet_;

  std::mutex logMutex_;  // the log arrives on the slice threads too
  std::optional<std::string> loggedError_;
};

}  // namespace orv::platform::linux_
