/*
 * Plays a decoder and its display layer by moving samples through a queue that advances on
 * request. makeSample() copies the data into a sample, enqueue() puts it both in the waiting queue
 * and in a lasting record, and decodeNext() takes one from the queue and offers a picture to the
 * mailbox. One mutex guards the layer's queue, status and counters.
 */
#include "platform/sim/SimVideoDecoding.h"

#include <algorithm>
#include <cstring>

namespace orv::platform::sim {

SimDecodingLayer::SimDecodingLayer(std::shared_ptr<media::PictureMailbox> pictures)
    : pictures_(std::move(pictures)) {}

void SimDecodingLayer::enqueue(VideoSample sample) {
  std::lock_guard lock(mutex_);
  // The record gets the copy and the queue the moved original, so this line must come first.
  enqueued_.push_back(sample);
  waiting_.push_back(std::move(sample));
}

// The caller holds mutex_, which is not recursive. The record in enqueued_ and the dropped_ count
// survive a flush.
void SimDecodingLayer::flushLocked() {
  waiting_.clear();
  status_ = DecodingStatus::unknown;
  error_.reset();
  requiresFlush_ = false;
  ++flushes_;
}

void SimDecodingLayer::flush() {
  std::lock_guard lock(mutex_);
  flushLocked();
}

void SimDecodingLayer::flushAndRemoveImage() {
  std::lock_guard lock(mutex_);
  flushLocked();
  // Counted in addition to the flush: one flush() and one call of this give flushes() 2 and
  // removals() 1.
  ++removals_;
  pictures_->removeImage();
}

DecodingStatus SimDecodingLayer::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::optional<std::string> SimDecodingLayer::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

bool SimDecodingLayer::requiresFlushToResumeDecoding() const {
  std::lock_guard lock(mutex_);
  return requiresFlush_;
}

std::size_t SimDecodingLayer::waitingSamples() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

std::size_t SimDecodingLayer::dropWaitingNonKeySamples() {
  std::lock_guard lock(mutex_);
  // Keyframes stay in their order: of key, delta, delta, key, two are removed and two still wait.
  auto n = std::erase_if(waiting_, [](const VideoSample& s) { return !s.keyframe; });
  dropped_ += n;
  return n;
}

bool SimDecodingLayer::decodeNext() {
  std::lock_guard lock(mutex_);
  if (waiting_.empty()) return false;
  VideoSample sample = std::move(waiting_.front());
  waiting_.pop_front();
  // The sample is already off the queue here, so a failed layer still drains and decodeAll() comes
  // to an end.
  if (status_ == DecodingStatus::failed) return true;
  status_ = DecodingStatus::rendering;
  auto picture = media::makeFrame(16, 16, media::PixelFormat::i420);
  picture->timestamp = sample.timestamp;
  pictures_->offer(std::move(picture));
  return true;
}

void SimDecodingLayer::decodeAll() {
  while (decodeNext()) {
  }
}

void SimDecodingLayer::fail(std::string text) {
  std::lock_guard lock(mutex_);
  // Waiting samples stay queued, and the failure lasts until a flush or setStatus() changes the
  // status.
  status_ = DecodingStatus::failed;
  error_ = std::move(text);
  requiresFlush_ = true;
}

void SimDecodingLayer::setStatus(DecodingStatus status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void SimDecodingLayer::setRequiresFlush(bool required) {
  std::lock_guard lock(mutex_);
  requiresFlush_ = required;
}

std::vector<VideoSample> SimDecodingLayer::enqueued() const {
  std::lock_guard lock(mutex_);
  return enqueued_;
}

int SimDecodingLayer::flushes() const {
  std::lock_guard lock(mutex_);
  return flushes_;
}

int SimDecodingLayer::removals() const {
  std::lock_guard lock(mutex_);
  return removals_;
}

std::size_t SimDecodingLayer::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

base::Result<VideoFormatPtr> SimVideoDecoding::makeFormat(media::VideoCodec codec,
                                                          std::span<const base::ByteView> parameterSets) {
  // Counted before the check of the parameter sets, so refused calls are included.
  ++formatsAsked_;
  return buildFormat(codec, parameterSets);
}

base::Result<VideoSample> SimVideoDecoding::makeSample(VideoFormatPtr format, base::ByteView data,
                                                       bool keyframe, double timestamp) {
  if (refuseSamples) return base::makeError(base::Errc::failed, "sim: no memory for the sample");
  VideoSample sample;
  sample.format = std::move(format);
  sample.keyframe = keyframe;
  sample.displayImmediately = true;
  sample.timestamp = timestamp;
  // At least one byte is allocated, so empty data still gives a block; size below stays 0.
  sample.block = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[std::max<std::size_t>(data.size(), 1)]);
  if (!data.empty()) std::memcpy(sample.block.get(), data.data(), data.size());
  sample.size = data.size();
  return sample;
}

std::unique_ptr<DecodingLayer> SimVideoDecoding::createLayer(
    std::shared_ptr<media::PictureMailbox> pictures) {
  return std::make_unique<SimDecodingLayer>(std::move(pictures));
}

}  // namespace orv::platform::sim
