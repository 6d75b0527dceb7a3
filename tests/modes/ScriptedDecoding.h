#pragma once
// A video decoding for the self test's tests: sim layers (platform/sim/SimVideoDecoding.h)
// that decode each sample as it is enqueued, unless the test decodes them itself, and that
// fail with a text after a number of samples if told so. It keeps the layers it made.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/SimVideoDecoding.h"

namespace orv::test {

class ScriptedDecoding final : public platform::VideoDecoding {
 public:
  bool instant = true;           // decode each sample as it arrives
  std::optional<int> failAfter;  // samples decoded before the decoder fails
  std::string failText = "decode: Invalid data found when processing input";

  base::Result<platform::VideoFormatPtr> makeFormat(media::VideoCodec codec,
                                                    std::span<const base::ByteView> sets) override {
    return sim_.makeFormat(codec, sets);
  }
  base::Result<platform::VideoSample> makeSample(platform::VideoFormatPtr format, base::ByteView data,
                                                 bool keyframe, double timestamp) override {
    return sim_.makeSample(std::move(format), data, keyframe, timestamp);
  }
  std::unique_ptr<platform::DecodingLayer> createLayer(
      std::shared_ptr<media::PictureMailbox> pictures) override {
    auto layer = std::make_unique<Layer>(*this, std::move(pictures));
    std::lock_guard lock(mutex_);
    layers_.push_back(&layer->inner);
    return layer;
  }
  // The layers made so far (they live as long as their sinks).
  std::vector<platform::sim::SimDecodingLayer*> layers() const {
    std::lock_guard lock(mutex_);
    return layers_;
  }

 private:
  class Layer final : public platform::DecodingLayer {
   public:
    Layer(const ScriptedDecoding& owner, std::shared_ptr<media::PictureMailbox> pictures)
        : owner_(owner), inner(std::move(pictures)) {}
    void enqueue(platform::VideoSample sample) override {
      inner.enqueue(std::move(sample));
      if (!owner_.instant) return;
      if (owner_.failAfter && decoded_ >= *owner_.failAfter) {
        inner.fail(owner_.failText);
        return;
      }
      if (inner.decodeNext()) ++decoded_;
    }
    void flush() override { inner.flush(); }
    void flushAndRemoveImage() override { inner.flushAndRemoveImage(); }
    platform::DecodingStatus status() const override { return inner.status(); }
    std::optional<std::string> error() const override { return inner.error(); }
    bool requiresFlushToResumeDecoding() const override { return inner.requiresFlushToResumeDecoding(); }
    std::size_t waitingSamples() const override { return inner.waitingSamples(); }
    std::size_t dropWaitingNonKeySamples() override { return inner.dropWaitingNonKeySamples(); }
    const std::shared_ptr<media::PictureMailbox>& pictures() const override { return inner.pictures(); }

   private:
    const ScriptedDecoding& owner_;
    int decoded_ = 0;

   public:
    platform::sim::SimDecodingLayer inner;
  };

  platform::sim::SimVideoDecoding sim_;
  mutable std::mutex mutex_;
  std::vector<platform::sim::SimDecodingLayer*> layers_;
};

}  // namespace orv::test
