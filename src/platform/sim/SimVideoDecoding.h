#pragma once
// A decoding display layer that decodes nothing by itself: the test says when the decoder
// takes up the oldest waiting sample (decodeNext), scripts the layer's status, error and
// flush requirement, and reads back what was enqueued and flushed. Each decoded sample
// puts a small picture carrying its timestamp into the mailbox. Formats are checked as
// every backend checks them (validateParameterSets).

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/VideoDecoding.h"

namespace orv::platform::sim {

class SimDecodingLayer final : public DecodingLayer {
 public:
  explicit SimDecodingLayer(std::shared_ptr<media::PictureMailbox> pictures);

  void enqueue(VideoSample sample) override;
  void flush() override;
  void flushAndRemoveImage() override;
  DecodingStatus status() const override;
  std::optional<std::string> error() const override;
  bool requiresFlushToResumeDecoding() const override;
  std::size_t waitingSamples() const override;
  std::size_t dropWaitingNonKeySamples() override;
  const std::shared_ptr<media::PictureMailbox>& pictures() const override { return pictures_; }

  // The decoder takes the oldest waiting sample: a picture goes to the mailbox and the
  // status becomes rendering (a failed layer drops the sample instead). False when none waits.
  bool decodeNext();
  void decodeAll();
  // The decoder fails now: status failed with `text`, and a flush is required.
  void fail(std::string text);
  void setStatus(DecodingStatus status);
  void setRequiresFlush(bool required);

  // Every sample enqueued, in order (also those dropped or decoded since).
  std::vector<VideoSample> enqueued() const;
  int flushes() const;          // flush() and flushAndRemoveImage() calls
  int removals() const;         // flushAndRemoveImage() calls
  std::size_t dropped() const;  // by dropWaitingNonKeySamples

 private:
  void flushLocked();

  const std::shared_ptr<media::PictureMailbox> pictures_;
  mutable std::mutex mutex_;
  std::deque<VideoSample> waiting_;
  std::vector<VideoSample> enqueued_;
  DecodingStatus status_ = DecodingStatus::unknown;
  std::optional<std::string> error_;
  bool requiresFlush_ = false;
  int flushes_ = 0;
  int removals_ = 0;
  std::size_t dropped_ = 0;
};

class SimVideoDecoding final : public VideoDecoding {
 public:
  base::Result<VideoFormatPtr> makeFormat(media::VideoCodec codec,
                                          std::span<const base::ByteView> parameterSets) override;
  base::Result<VideoSample> makeSample(VideoFormatPtr format, base::ByteView data, bool keyframe,
                                       double timestamp) override;
  std::unique_ptr<DecodingLayer> createLayer(std::shared_ptr<media::PictureMailbox> pictures) override;

  std::atomic<bool> refuseSamples = false;  // makeSample fails (no memory)
  // makeFormat calls, refused ones included.
  int formatsAsked() const { return formatsAsked_.load(); }

 private:
  std::atomic<int> formatsAsked_ = 0;
};

}  // namespace orv::platform::sim
