#pragma once
// Video decoding with FFmpeg's h264 and hevc decoders, each layer on a thread of its own:
// on VAAPI where the machine has a render node and a trial picture decodes on it, else in
// software with slice threads (never frame threads: each would hold a picture back). The
// decoder opens at the first sample and again when the codec changes, or in software once
// a VAAPI decoder failed on the stream; a layer reports which one runs (platform/Report.h)
// each time it opens one.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/VideoDecoding.h"

namespace orv::platform::linux_ {

class FfmpegDecoder;

// The largest picture decoded: the largest stream the sender makes (5120 x 2880). Larger
// ones fail, so a peer's parameter sets cannot make the decoder allocate without bound.
inline constexpr std::int64_t kMaxDecodedPixels = 5120 * 2880;

class FfmpegVideoDecoding final : public VideoDecoding {
 public:
  struct Options {
    bool probeHardware = true;  // false: software only (tests, benchmarks)
    int threads = 0;            // slice threads; 0: sliceThreads()
    std::int64_t maxPixels = kMaxDecodedPixels;
  };
  // Probes the hardware once, here.
  FfmpegVideoDecoding();
  explicit FfmpegVideoDecoding(Options options);
  ~FfmpegVideoDecoding() override;

  base::Result<VideoFormatPtr> makeFormat(media::VideoCodec codec,
                                          std::span<const base::ByteView> parameterSets) override;
  base::Result<VideoSample> makeSample(VideoFormatPtr format, base::ByteView data, bool keyframe,
                                       double timestamp) override;
  std::unique_ptr<DecodingLayer> createLayer(std::shared_ptr<media::PictureMailbox> pictures) override;

  // "FFmpeg h264/hevc in software, 8 slice threads (no VAAPI: no render node in /dev/dri)".
  const std::string& description() const { return description_; }

  // Slice threads for a software decoder on this machine.
  static int sliceThreads();

  struct Hardware;  // the VAAPI device and the codecs that passed the trial

 private:
  Options options_;
  std::shared_ptr<const Hardware> hw_;
  std::string description_;
};

// The layer of FfmpegVideoDecoding; it takes samples made by that facility only.
class FfmpegDecodingLayer final : public DecodingLayer {
 public:
  FfmpegDecodingLayer(std::shared_ptr<media::PictureMailbox> pictures, FfmpegVideoDecoding::Options options,
                      std::shared_ptr<const FfmpegVideoDecoding::Hardware> hw);
  // Waits for the sample in progress and drops the rest.
  ~FfmpegDecodingLayer() override;

  void enqueue(VideoSample sample) override;
  void flush() override;
  void flushAndRemoveImage() override;
  DecodingStatus status() const override;
  std::optional<std::string> error() const override;
  bool requiresFlushToResumeDecoding() const override;
  std::size_t waitingSamples() const override;
  std::size_t dropWaitingNonKeySamples() override;
  const std::shared_ptr<media::PictureMailbox>& pictures() const override { return pictures_; }

  // Waits until every sample enqueued before has been decoded or dropped (tests, fuzzing,
  // benchmarks).
  void waitUntilIdle();

 private:
  struct Job {
    VideoSample sample;
    std::uint64_t generation = 0;
  };
  void run();
  void decode(Job& job);
  std::deque<Job> flushLocked();

  const std::shared_ptr<media::PictureMailbox> pictures_;
  const FfmpegVideoDecoding::Options options_;
  const std::shared_ptr<const FfmpegVideoDecoding::Hardware> hw_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> waiting_;
  std::uint64_t generation_ = 0;  // one more at every flush: older results are stale
  bool busy_ = false;
  bool closing_ = false;
  DecodingStatus status_ = DecodingStatus::unknown;
  std::optional<std::string> error_;
  bool requiresFlush_ = false;

  // The decoder thread's own.
  std::unique_ptr<FfmpegDecoder> decoder_;
  std::uint64_t decoderGeneration_ = 0;
  VideoFormatPtr fedFormat_;     // whose parameter sets the decoder has
  bool hardwareFailed_ = false;  // a VAAPI decoder failed: software from then on

  std::thread thread_;
};

}  // namespace orv::platform::linux_
