/*
 * Wraps one platform compression session: create() picks the rate control and opens the session,
 * encode() feeds it frames, and output() turns each result into a VideoPacket or an empty answer
 * for onPacket. The submission time travels from encode() to output() inside the closure, so
 * results need no lookup table. encode() and invalidate() share session_ without a lock and belong
 * on one queue, while output() runs on the session's thread and touches only atomics, the locked
 * error and members fixed before the first frame.
 */
#include "stream/sender/VideoEncoder.h"

#include <algorithm>
#include <cmath>

#include "platform/Facilities.h"
#include "services/Log.h"

namespace orv::stream {
namespace {

using platform::CompressionProperties;
using platform::CompressionSpec;

const char* boolText(bool v) { return v ? "true" : "false"; }

CompressionProperties properties(const VideoEncoder::Params& p, bool main10) {
  CompressionProperties props;
  props.realTime = true;
  props.allowFrameReordering = false;
  // H.264 is tested first, so main10 can only choose between the two HEVC profiles.
  props.profile = p.codec == model::VideoCodec::h264 ? platform::VideoProfile::h264High
                  : main10                           ? platform::VideoProfile::hevcMain10
                                                     : platform::VideoProfile::hevcMain;
  props.expectedFrameRate = p.fps;
  props.maxKeyFrameInterval = VideoEncoder::kMaxKeyFrameInterval;
  props.maxKeyFrameIntervalDuration = VideoEncoder::kMaxKeyFrameIntervalSeconds;
  props.averageBitRate = p.bitrate;
  // Bursts up to twice the average rate within one second.
  props.dataRateLimitBytes = p.bitrate / 8 * 2;
  // The window for the byte limit above: 90000000 bit/s allows 22500000 bytes in any one second.
  props.dataRateLimitSeconds = 1;
  if (p.maxQuality) props.quality = 1.0;
  props.prioritizeSpeedOverQuality = p.lowLatency;
  return props;
}

}  // namespace

VideoEncoder::VideoEncoder(const Params& params, base::Clock& clock)
    : clock_(clock), width_(params.width), height_(params.height), fps_(params.fps), codec_(params.codec) {}

std::unique_ptr<VideoEncoder> VideoEncoder::create(const Params& params,
                                                   std::shared_ptr<platform::VideoCompression> compression,
                                                   base::Clock& clock) {
  if (!compression) compression = platform::facilities().videoCompression;
  if (!compression) return nullptr;
  std::unique_ptr<VideoEncoder> encoder(new VideoEncoder(params, clock));
  encoder->compression_ = compression;
  bool main10 = params.tenBit && params.codec == model::VideoCodec::hevc;
  CompressionSpec spec{params.width, params.height, params.codec, params.preferHardware, false};
  CompressionProperties props = properties(params, main10);

  std::unique_ptr<platform::CompressionSession> session;
  // The budget is bits per frame: 90 Mbit/s at 60 fps gives 1500000 and qualifies, 150 Mbit/s at
  // 30 fps gives 5000000 and does not. The max() keeps a zero fps from dividing by zero.
  if (params.lowLatency && params.bitrate / std::max(params.fps, 1) <= kLowLatencyMaxBitsPerFrame) {
    spec.lowLatencyRateControl = true;
    if (auto s = compression->createSession(spec, props); s.ok()) session = std::move(*s);
  }
  // Reached when low latency was not tried or its session could not be created; only a failure
  // here makes create() return null.
  if (!session) {
    spec.lowLatencyRateControl = false;
    auto s = compression->createSession(spec, props);
    if (!s.ok()) {
      services::Log::info("Encoder: " + s.error().text);
      return nullptr;
    }
    session = std::move(*s);
  }
  // spec still describes the attempt that succeeded. The session's properties must be read before
  // it is moved into the encoder.
  encoder->lowLatencyRateControl_ = spec.lowLatencyRateControl;
  encoder->inputFormat_ = session->inputFormat();
  encoder->encoderName_ = session->encoderName();
  encoder->hardware_ = session->isHardware();
  encoder->session_ = std::move(session);

  services::Log::info("Encoder: " + std::string(params.codec.rawValue()) + " " +
                      std::to_string(params.width) + "x" + std::to_string(params.height) + " " +
                      (main10 ? "10" : "8") + " Bit, " + std::to_string(params.bitrate / 1000000) +
                      " Mbit/s, " + std::to_string(params.fps) +
                      " fps, LowLatencyRC=" + boolText(encoder->lowLatencyRateControl_) +
                      ", maxQuality=" + boolText(params.maxQuality));
  // Which encoder really runs, so a log shows when a machine fell back to software.
  services::Log::info("Encoder: " + encoder->encoderName_ +
                      (encoder->hardware_ ? " (Hardware)" : " (Software)"));
  return encoder;
}

VideoEncoder::Params VideoEncoder::safeParams(int width, int height, bool tenBit, model::VideoCodec codec) {
  Params p;
  p.width = width;
  p.height = height;
  p.tenBit = tenBit;
  // 1920 x 1080 comes to about 19.9 Mbit/s; the cap takes effect above roughly 20.8 million
  // pixels.
  auto raw = static_cast<std::int64_t>(std::trunc(static_cast<double>(width) * height * 60 * 0.16));
  p.bitrate = std::min<std::int64_t>(raw, 200000000);
  p.fps = 60;
  p.lowLatency = false;
  p.maxQuality = false;
  p.codec = codec;
  p.preferHardware = false;
  return p;
}

// A single encoded frame rules the switch out, however many fail later.
bool VideoEncoder::shouldSwitchToSafe(std::int64_t encoded, std::int64_t failed, bool safeMode) {
  return encoded == 0 && failed >= kSafeSwitchFailures && !safeMode;
}

VideoEncoder::~VideoEncoder() {
  // Set before invalidate(), because the outputs flushed there would otherwise still call into an
  // owner that may be going away.
  dropped_ = true;
  invalidate();
}

void VideoEncoder::encode(media::FramePtr frame) {
  if (!session_) {
    if (onPacket && !dropped_) onPacket(std::nullopt);
    return;
  }
  // Taken at submission, so the packet's timestamp does not include the encoding time; pts is a
  // plain frame count.
  double t = clock_.now();
  std::int64_t pts = frameIndex_++;
  bool key = forceKey_;
  // The request is used up by this frame even if it fails. forceKey_ starts true, so the first
  // frame asks for a keyframe.
  forceKey_ = false;
  // The session lives until invalidate(), which waits for every output: `this` outlives them.
  session_->encode(
      std::move(frame), pts, std::max(fps_, 1), key,
      [this, t](base::Result<platform::CompressedSample> sample) { output(t, std::move(sample)); });
}

void VideoEncoder::requestKeyframe() { forceKey_ = true; }

void VideoEncoder::invalidate() {
  if (!session_) return;
  session_->invalidate();
  session_.reset();
}

std::optional<base::Error> VideoEncoder::lastError() const {
  std::lock_guard lock(errorMutex_);
  return lastError_;
}

void VideoEncoder::output(double timestamp, base::Result<platform::CompressedSample> sample) {
  if (dropped_) return;
  if (sample.ok()) {
    if (!onPacket) return;
    model::VideoPacket packet;
    packet.timestamp = timestamp;
    packet.keyframe = !sample->notSync;
    if (packet.keyframe && sample->format) packet.parameterSets = *sample->format;
    packet.codec = codec_;
    // An empty sample counts as a failed frame but leaves lastError_ unchanged.
    if (sample->data.empty()) {
      onPacket(std::nullopt);
      return;
    }
    packet.data = std::move(sample->data);
    onPacket(std::move(packet));
    return;
  }
  {
    // The lock ends before onPacket runs, so the handler can call lastError() without deadlocking.
    std::lock_guard lock(errorMutex_);
    lastError_ = sample.error();
  }
  // exchange() returns the old value, so only the first failure is logged while lastError_ keeps
  // following the latest.
  if (!loggedError_.exchange(true)) services::Log::info("Encoder: Fehler " + sample.error().text);
  if (onPacket) onPacket(std::nullopt);
}

}  // namespace orv::stream
