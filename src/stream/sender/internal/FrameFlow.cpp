#include "stream/sender/internal/FrameFlow.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <string>

#include "services/Log.h"
#include "stream/sender/AudioConvert.h"

namespace orv::stream::internal {
namespace {

const char* boolText(bool v) { return v ? "true" : "false"; }

// Milliseconds between a media-clock time and now, or nothing outside 0...kMaxSampleMs
// (a time from the future, one from long ago, or no number at all).
std::optional<double> ageMs(double now, double then) {
  const double ms = (now - then) * 1000;
  if (!(ms >= 0 && ms <= FrameFlow::kMaxSampleMs)) return std::nullopt;
  return ms;
}

}  // namespace

std::shared_ptr<FrameFlow> FrameFlow::create(std::shared_ptr<link::MediaLink> conn, base::Queue* queue,
                                             base::Clock& clock,
                                             std::shared_ptr<platform::VideoCompression> compression) {
  return std::make_shared<FrameFlow>(std::move(conn), queue, clock, std::move(compression));
}

FrameFlow::FrameFlow(std::shared_ptr<link::MediaLink> conn, base::Queue* queue, base::Clock& clock,
                     std::shared_ptr<platform::VideoCompression> compression)
    : ownQueue_(queue ? nullptr : std::make_unique<base::SerialQueue>("orvelline.source")),
      q_(queue ? *queue : *ownQueue_),
      clock_(clock),
      conn_(std::move(conn)),
      compression_(std::move(compression)) {}

FrameFlow::~FrameFlow() { stopPing(); }

template <class Fn>
void FrameFlow::post(Fn fn) {
  q_.async([weak = weak_from_this(), fn = std::move(fn)]() mutable {
    if (auto self = weak.lock()) fn(*self);
  });
}

void FrameFlow::install(std::unique_ptr<VideoEncoder> encoder, EncoderParams params, model::VideoCodec codec,
                        int maxOutstanding) {
  // Moved in a shared holder: std::function needs a copyable task.
  auto holder = std::make_shared<std::unique_ptr<VideoEncoder>>(std::move(encoder));
  post([holder, params, codec, maxOutstanding](FrameFlow& f) {
    f.encParams_ = params;
    f.codec_ = codec;
    f.maxOutstanding_ = std::max(maxOutstanding, 1);
    f.adopt(std::move(*holder));
  });
}

void FrameFlow::adopt(std::unique_ptr<VideoEncoder> encoder) {
  encoder_ = std::move(encoder);
  if (!encoder_) return;
  inputFormat_ = encoder_->inputFormat();
  // The encoder belongs to the flow and finishes its outputs before it goes: `this`
  // outlives every call.
  encoder_->onPacket = [this](std::optional<model::VideoPacket> packet) { encoded(std::move(packet)); };
}

void FrameFlow::shutdown() {
  // Held strongly until it ran, so that the encoder always goes here, on q.
  q_.async([self = shared_from_this()] {
    if (self->encoder_) self->encoder_->invalidate();
    self->encoder_.reset();
    self->lastPB_.reset();
    self->pendingPB_.reset();
  });
}

// ---- pictures --------------------------------------------------------------------------

void FrameFlow::captured(media::FramePtr frame) {
  post([frame = std::move(frame)](FrameFlow& f) mutable { f.onFrame(std::move(frame)); });
}

void FrameFlow::onFrame(media::FramePtr frame) {
  ++captured_;
  if (frame->format != inputFormat_) {
    ++wrongLayout_;
    return;
  }
  lastPB_ = frame;
  if (paused_ || displayAsleep_.load() || !encoder_) return;
  if (outstanding_ < maxOutstanding_) {
    ++outstanding_;
    encoder_->encode(std::move(frame));
  } else {
    pendingPB_ = std::move(frame);  // the frame that waited there is dropped
  }
}

void FrameFlow::encodeOnQ(media::FramePtr frame) {
  ++outstanding_;
  encoder_->encode(std::move(frame));
}

void FrameFlow::frameDone() {
  outstanding_ = std::max(outstanding_ - 1, 0);
  // A frame that waited from before the screens went to sleep still goes.
  if (pendingPB_ && outstanding_ < maxOutstanding_ && !paused_) {
    auto frame = std::move(pendingPB_);
    pendingPB_.reset();
    if (encoder_) encodeOnQ(std::move(frame));
  }
}

void FrameFlow::keyframeNow() {
  post([](FrameFlow& f) { f.keyframeOnQ(); });
}

void FrameFlow::keyframeOnQ() {
  if (!encoder_) return;
  encoder_->requestKeyframe();
  // A frame in flight: the next frame that is encoded carries the keyframe.
  if (outstanding_ != 0) return;
  // A still screen delivers nothing new: the newest frame is encoded again.
  media::FramePtr frame = pendingPB_ ? pendingPB_ : lastPB_;
  if (!frame || paused_) return;
  pendingPB_.reset();
  encodeOnQ(std::move(frame));
}

void FrameFlow::setPaused(bool paused) {
  post([paused](FrameFlow& f) {
    f.paused_ = paused;
    if (!paused) f.keyframeOnQ();
  });
}

void FrameFlow::setDisplayAsleep(bool asleep) {
  post([asleep](FrameFlow& f) {
    f.displayAsleep_.store(asleep);
    if (!asleep) f.keyframeOnQ();
  });
}

void FrameFlow::setSendAudio(bool send) {
  post([send](FrameFlow& f) { f.sendAudio_.store(send); });
}

// ---- packets ---------------------------------------------------------------------------

void FrameFlow::encoded(std::optional<model::VideoPacket> packet) {
  std::optional<base::Bytes> body;
  if (packet) {
    auto serialized = packet->serialize();
    if (serialized.ok()) body = std::move(*serialized);
  }
  if (!body) {
    post([](FrameFlow& f) { f.failed(); });
    return;
  }
  post([](FrameFlow& f) { ++f.encodedCount_; });
  // Sent from this thread at once; only the bookkeeping goes through q. The completion may
  // run under the link's send lock, so it only posts.
  conn_->sendVideo(*body, [weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      self->post([](FrameFlow& f) {
        ++f.sentCount_;
        f.frameDone();
      });
    }
  });
}

void FrameFlow::failed() {
  ++droppedEnc_;
  switchToSafeEncoder();
  frameDone();
}

void FrameFlow::switchToSafeEncoder() {
  if (!encParams_ || !VideoEncoder::shouldSwitchToSafe(encodedCount_, droppedEnc_, safeMode_)) return;
  safeMode_ = true;
  services::Log::info(kSafeSwitchLine);
  if (encoder_) encoder_->invalidate();
  auto safe = VideoEncoder::create(
      VideoEncoder::safeParams(encParams_->width, encParams_->height, encParams_->tenBit, codec_),
      compression_, clock_);
  // Without a safe encoder the invalidated one stays: every later frame fails at once.
  if (!safe) return;
  safe->requestKeyframe();
  const media::PixelFormat before = inputFormat_;
  adopt(std::move(safe));
  if (inputFormat_ == before) return;
  // The frames kept are in the old layout; the capture has to change to the new one.
  lastPB_.reset();
  pendingPB_.reset();
  if (onInputFormat) onInputFormat(inputFormat_);
}

// ---- sound -----------------------------------------------------------------------------

void FrameFlow::audio(const platform::AudioBuffer& buffer) {
  if (!sendAudio_.load() || displayAsleep_.load()) return;
  if (auto pcm = AudioConvert::pcm16(buffer)) conn_->sendAudio(*pcm);
}

// ---- the receiver's answers --------------------------------------------------------------

void FrameFlow::pong(double time) {
  auto sample = ageMs(clock_.now(), time);
  if (!sample) return;
  const double r = rtt_.load();
  rtt_.store(r == 0 ? *sample : 0.2 * *sample + 0.8 * r);
}

void FrameFlow::frameShown(double timestamp) {
  auto age = ageMs(clock_.now(), timestamp);
  if (!age) return;
  const double sample = std::max(*age - 0.5 * rtt_.load(), 1.0);
  const double l = latency_.load();
  latency_.store(l == 0 ? sample : 0.1 * sample + 0.9 * l);
}

// ---- ping and statistics -----------------------------------------------------------------

void FrameFlow::startPing() {
  std::lock_guard lock(pingMutex_);
  pinging_ = true;
  nextPing_ = clock_.now() + kPingFirst;
  pingTimer_ = conn_->callbackQueue().after(kPingFirst, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->tick();
  });
}

void FrameFlow::stopPing() {
  base::Timer dropped;
  {
    std::lock_guard lock(pingMutex_);
    pinging_ = false;
    dropped = std::move(pingTimer_);
  }
}

void FrameFlow::tick() {
  {
    // The next tick is due a whole interval after this one was, so the ticks do not drift.
    std::lock_guard lock(pingMutex_);
    if (!pinging_) return;
    nextPing_ += kPingInterval;
    pingTimer_ = conn_->callbackQueue().after(nextPing_ - clock_.now(), [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->tick();
    });
  }
  conn_->send(model::control::Ping{clock_.now()});
  const std::int64_t n = ++ticks_;
  // The first ten seconds, then every 30 s.
  if (n > 10 && n % 30 != 0) return;
  post([n](FrameFlow& f) {
    // Samples are bounded, so the average fits; the clamp keeps the conversion defined anyway.
    const auto rtt = static_cast<std::int64_t>(std::clamp(f.rtt_.load(), 0.0, kMaxSampleMs));
    services::Log::info(
        "Sender: " + std::to_string(n) + "s aufgenommen=" + std::to_string(f.captured_) +
        " kodiert=" + std::to_string(f.encodedCount_) + " gesendet=" + std::to_string(f.sentCount_) +
        " Encoder-Fehler=" + std::to_string(f.droppedEnc_) + " offen=" + std::to_string(f.outstanding_) +
        " pausiert=" + boolText(f.paused_) + " schläft=" + boolText(f.displayAsleep_.load()) +
        " rtt=" + std::to_string(rtt) + "ms");
  });
}

FrameFlow::Counters FrameFlow::counters() const {
  Counters c;
  c.captured = captured_;
  c.encoded = encodedCount_;
  c.sent = sentCount_;
  c.droppedEnc = droppedEnc_;
  c.wrongLayout = wrongLayout_;
  c.outstanding = outstanding_;
  c.paused = paused_;
  c.safeMode = safeMode_;
  c.hasEncoder = encoder_ != nullptr;
  return c;
}

}  // namespace orv::stream::internal
