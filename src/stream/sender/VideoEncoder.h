#pragma once
// Turns captured frames into VideoPackets with the platform's video compression: real
// time, no frame reordering, a keyframe on request, a low-latency rate control where the
// bit budget per frame allows it, BT.709.
//
// Threads: create, encode, requestKeyframe and invalidate run on one serial queue of the
// owner. onPacket runs on the compression session's output thread, exactly once per
// encode: with the packet, or with nothing when that frame failed; after invalidate() it
// runs at once on the caller's thread with nothing. Set onPacket before the first encode.
// Destroying the encoder drops onPacket, then invalidates.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "model/VideoCodec.h"
#include "model/VideoPacket.h"
#include "platform/VideoCompression.h"

namespace orv::stream {

class VideoEncoder {
 public:
  struct Params {
    int width = 0;
    int height = 0;
    bool tenBit = false;
    std::int64_t bitrate = 0;  // bits per second
    int fps = 60;
    bool lowLatency = false;
    bool maxQuality = false;
    model::VideoCodec codec = model::VideoCodec::hevc;
    // The safe encoder asks for software: a hardware encoder that dropped every frame is
    // the likely culprit.
    bool preferHardware = true;
  };

  // The low-latency rate control is asked for only up to this many bits per frame.
  static constexpr std::int64_t kLowLatencyMaxBitsPerFrame = 4000000;
  static constexpr int kMaxKeyFrameInterval = 3600;  // frames
  static constexpr double kMaxKeyFrameIntervalSeconds = 120;
  // The sending session replaces an encoder that failed this many frames and never made one.
  static constexpr std::int64_t kSafeSwitchFailures = 8;

  // Creates and configures the session and logs the encoder line; null when no session
  // can be created. `compression` defaults to the installed facility.
  static std::unique_ptr<VideoEncoder> create(
      const Params& params, std::shared_ptr<platform::VideoCompression> compression = nullptr,
      base::Clock& clock = base::Clock::steady());

  // The safe encoder's settings for a stream: same size, depth and codec; 60 fps, no
  // low latency, no maximum quality, w x h x 60 x 0.16 bit/s but at most 200 Mbit/s.
  static Params safeParams(int width, int height, bool tenBit, model::VideoCodec codec);
  // True when an encoder that produced `encoded` frames and failed `failed` should give
  // way to the safe one (once per session: not when `safeMode` is already set).
  static bool shouldSwitchToSafe(std::int64_t encoded, std::int64_t failed, bool safeMode);

  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Submits one frame (of inputFormat(), at the encoder's size); the result comes through onPacket.
  void encode(media::FramePtr frame);
  // The next encode asks for a keyframe.
  void requestKeyframe();
  // Finishes the frames in progress (their onPacket calls run first) and drops the session;
  // later encodes fail at once.
  void invalidate();

  std::function<void(std::optional<model::VideoPacket>)> onPacket;

  int width() const { return width_; }
  int height() const { return height_; }
  int fps() const { return fps_; }
  model::VideoCodec codec() const { return codec_; }
  // Why the last failed output failed, in the encoder's words; nothing until one failed.
  std::optional<base::Error> lastError() const;
  bool lowLatencyRateControl() const { return lowLatencyRateControl_; }
  // The layout the capture has to deliver for this encoder.
  media::PixelFormat inputFormat() const { return inputFormat_; }
  // Which encoder runs, as its library names it, and whether it is hardware.
  const std::string& encoderName() const { return encoderName_; }
  bool isHardware() const { return hardware_; }

 private:
  VideoEncoder(const Params& params, base::Clock& clock);
  void output(double timestamp, base::Result<platform::CompressedSample> sample);

  std::unique_ptr<platform::CompressionSession> session_;
  std::shared_ptr<platform::VideoCompression> compression_;  // outlives the session
  base::Clock& clock_;
  bool forceKey_ = true;
  std::atomic<bool> loggedError_ = false;
  mutable std::mutex errorMutex_;         // lastError_ is set on the output thread
  std::optional<base::Error> lastError_;  // under errorMutex_
  std::atomic<bool> dropped_ = false;     // destruction began: outputs call nobody
  std::int64_t frameIndex_ = 0;
  int width_;
  int height_;
  int fps_;
  model::VideoCodec codec_;
  bool lowLatencyRateControl_ = false;
  media::PixelFormat inputFormat_ = media::PixelFormat::nv12;
  std::string encoderName_;
  bool hardware_ = false;
};

}  // namespace orv::stream
