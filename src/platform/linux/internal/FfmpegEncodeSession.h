#pragma once
// One opened libavcodec encoder behind the CompressionSession contract. Frames go to a
// worker thread (the session's output thread), which sends them to the encoder, takes the
// packets out at once and reports each frame through its output call, so the owner's
// queue never waits for the encoder and capture, encode and send overlap.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/VideoCompression.h"
#include "platform/linux/internal/Ffmpeg.h"

namespace orv::platform::linux_ {

struct OpenedEncoder {
  CodecContextPtr context;
  BufferRefPtr hwFrames;  // hardware surfaces the frames are uploaded into; null in software
  media::PixelFormat input = media::PixelFormat::nv12;
  media::VideoCodec codec = media::VideoCodec::hevc;
  std::string name;
  bool hardware = false;
};

AVPixelFormat avPixelFormat(media::PixelFormat format);

class FfmpegEncodeSession final : public CompressionSession {
 public:
  explicit FfmpegEncodeSession(OpenedEncoder encoder);
  ~FfmpegEncodeSession() override;

  void encode(media::FramePtr frame, std::int64_t pts, int timescale, bool forceKeyFrame,
              CompressionOutput output) override;
  void invalidate() override;
  media::PixelFormat inputFormat() const override { return encoder_.input; }
  std::string encoderName() const override { return encoder_.name; }
  bool isHardware() const override { return encoder_.hardware; }

 private:
  struct Job {
    media::FramePtr frame;
    std::int64_t pts = 0;
    bool forceKeyFrame = false;
    CompressionOutput output;
  };
  struct Pending {
    std::int64_t pts = 0;
    CompressionOutput output;
  };

  void run();
  void encodeOne(Job& job);
  void receivePackets();
  void drain();
  base::Result<AvFramePtr> inputFrame(const Job& job);

  OpenedEncoder encoder_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool closing_ = false;
  std::thread worker_;

  // Worker thread only.
  std::deque<Pending> pending_;  // sent to the encoder, packet not out yet
  std::shared_ptr<const ParameterSets> format_;
  PacketPtr packet_;
};

}  // namespace orv::platform::linux_
