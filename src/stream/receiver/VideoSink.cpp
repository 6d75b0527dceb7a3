/*
 * Feeds frames to the decoding layer from one queue, so the decode state needs no lock. process()
 * is the one path in: it updates the format, applies the keyframe gate, checks the layer's health
 * and backlog, and then enqueues. The order matters, because the gate needs the format that the
 * same keyframe may just have brought. A decoder failure, a backlog met by a frame that is not a
 * keyframe, and reset() close the gate by setting waitingForKey_.
 */
#include "stream/receiver/VideoSink.h"

#include <algorithm>
#include <cassert>

#include "base/SerialQueue.h"
#include "model/VideoPacket.h"
#include "platform/Facilities.h"
#include "services/Loc.h"
#include "services/Log.h"

namespace orv::stream {
std::shared_ptr<VideoSink> VideoSink::create(std::shared_ptr<platform::VideoDecoding> decoding,
                                             base::Clock& clock, std::shared_ptr<base::Queue> queue) {
  if (!decoding) decoding = platform::facilities().videoDecoding;
  if (!queue) queue = std::make_shared<base::SerialQueue>("orvelline.decode");
  // The constructor is private, so std::make_shared cannot reach it; handle() and reset() need the
  // shared owner made here for shared_from_this().
  return std::shared_ptr<VideoSink>(new VideoSink(std::move(decoding), clock, std::move(queue)));
}

// layer_ is built from decoding_ and pictures_, so both must stay declared before it.
VideoSink::VideoSink(std::shared_ptr<platform::VideoDecoding> decoding, base::Clock& clock,
                     std::shared_ptr<base::Queue> queue)
    : decoding_(std::move(decoding)),
      clock_(clock),
      queue_(std::move(queue)),
      pictures_(std::make_shared<media::PictureMailbox>()),
      layer_(decoding_->createLayer(pictures_)) {}

VideoSink::~VideoSink() = default;

void VideoSink::handle(base::Bytes body) {
  queue_->async([self = shared_from_this(), body = std::move(body)] { self->process(body); });
}

void VideoSink::reset() {
  queue_->async([self = shared_from_this()] {
    self->waitingForKey_ = true;
    self->format_.reset();
    // With no sets remembered, the next keyframe that brings some counts as different and builds a
    // format, even from the same bytes as before.
    self->currentSets_.clear();
    self->layer_->flushAndRemoveImage();
  });
}

void VideoSink::process(const base::Bytes& body) {
  assert(queue_->isCurrent());
  auto parsed = model::VideoPacketView::parse(body);
  if (!parsed) return;
  const model::VideoPacketView& packet = *parsed;

  if (packet.keyframe && !packet.parameterSets.empty() && setsDiffer(packet.parameterSets, packet.codec)) {
    rebuildFormat(packet.parameterSets, packet.codec);
  }

  if (waitingForKey_) {
    if (!packet.keyframe || !format_) {
      requestKeyframe();
      return;
    }
    waitingForKey_ = false;
  }

  if (layer_->status() == platform::DecodingStatus::failed || layer_->requiresFlushToResumeDecoding()) {
    decoderFailed();
    return;
  }

  if (!format_ || packet.data.empty()) return;
  // With 6 samples waiting the frame goes straight in; with 7 shedBacklog() runs, and only a
  // keyframe goes on from there.
  if (layer_->waitingSamples() > kMaxWaitingSamples && shedBacklog(packet.keyframe)) return;
  auto sample = decoding_->makeSample(format_, packet.data, packet.keyframe, packet.timestamp);
  if (!sample.ok()) return;
  layer_->enqueue(std::move(*sample));
  onShown(packet.timestamp);
}

bool VideoSink::setsDiffer(const std::vector<base::ByteView>& sets, model::VideoCodec codec) const {
  if (codec != currentCodec_ || sets.size() != currentSets_.size()) return true;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (!std::ranges::equal(sets[i], currentSets_[i])) return true;
  }
  return false;
}

void VideoSink::rebuildFormat(const std::vector<base::ByteView>& sets, model::VideoCodec codec) {
  auto built = decoding_->makeFormat(codec, sets);
  if (built.ok()) {
    format_ = std::move(*built);
  } else {
    format_.reset();
    services::Log::info("Empfänger: Formatbeschreibung für " + std::string(codec.rawValue()) +
                        " fehlgeschlagen");
  }
  // Remembered also when the build failed: the same sets are not tried again.
  currentSets_.clear();
  // The sets are views into the packet, which does not outlast process(), so their bytes are
  // copied for the next comparison.
  for (base::ByteView set : sets) currentSets_.emplace_back(set.begin(), set.end());
  currentCodec_ = codec;
  layer_->flush();
}

void VideoSink::decoderFailed() {
  ++failures_;
  std::optional<std::string> error = layer_->error();
  services::Log::info("Empfänger: Decoder-Fehler " + std::to_string(failures_) + ": " +
                      (error ? *error : std::string("-")));
  // Equality with a count that is never reset gives the text once: the sixth failure brings none.
  if (failures_ == kFailureMessageAt && onDecodeError) {
    std::string detail = error ? *error : services::L("unbekannter Fehler");
    onDecodeError(
        services::L("Das Bild kann auf diesem Mac nicht dekodiert werden (%@). Stelle auf dem "
                    "sendenden Mac eine niedrigere Auflösung ein.",
                    detail));
  }
  layer_->flush();
  waitingForKey_ = true;
  requestKeyframe();
}

bool VideoSink::shedBacklog(bool keyframe) {
  if (keyframe) {
    // The keyframe needs nothing before it: everything that waits can go.
    std::size_t waiting = layer_->waitingSamples();
    layer_->flush();
    services::Log::info("Empfänger: Decoder im Rückstand, " + std::to_string(waiting) +
                        " Bilder vor einem Schlüsselbild verworfen");
    return false;
  }
  std::size_t dropped = layer_->dropWaitingNonKeySamples();
  // The frame at hand is lost too, hence the 1 added: 6 dropped from the layer are logged as 7.
  services::Log::info("Empfänger: Decoder im Rückstand, " + std::to_string(dropped + 1) +
                      " Bilder verworfen, warte auf ein Schlüsselbild");
  waitingForKey_ = true;
  requestKeyframe();
  return true;
}

void VideoSink::requestKeyframe() {
  double now = clock_.now();
  // A refused call leaves the stored time alone, so frequent calls cannot postpone the next
  // request: after one at 10.0 s, a call at 10.2 is refused and one at 10.4 goes out.
  if (lastKeyRequest_ && now - *lastKeyRequest_ <= kKeyRequestInterval) return;
  lastKeyRequest_ = now;
  onNeedKeyframe();
}

}  // namespace orv::stream
