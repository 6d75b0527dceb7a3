#pragma once
// The decoding display layer: access units go in as the peer sent them, pictures come out
// in a PictureMailbox for the view. The facility also builds the two things a unit needs
// on its way in: the format description (from the stream's parameter sets) and the sample
// (one copy of the unit into a block the backend allocated).
//
// A layer decodes on a thread of its own, so enqueue() returns at once; samples are
// decoded in the order they were enqueued, each right away (no timing, no reordering:
// every picture goes to the mailbox as soon as it is decoded). After a decoding failure
// the layer is `failed`, keeps the decoder's text of it and decodes nothing more until it
// is flushed. Pictures stay in the decoder's own 4:2:0 layout with the stream's colour
// description; turning them into screen pixels is the view's job.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/Bytes.h"
#include "base/Result.h"
#include "media/NalUnits.h"
#include "media/PictureMailbox.h"

namespace orv::platform {

// The format of a stream as built from its parameter sets (raw NAL units, no start codes).
// Immutable once built; samples share it.
struct VideoFormatDescription {
  media::VideoCodec codec = media::VideoCodec::hevc;
  std::vector<base::Bytes> parameterSets;  // in the order given
};
using VideoFormatPtr = std::shared_ptr<const VideoFormatDescription>;

// One access unit ready for a layer.
struct VideoSample {
  VideoFormatPtr format;
  bool keyframe = false;            // decodable without earlier samples
  bool displayImmediately = false;  // shown as soon as it is decoded (the only mode there is)
  double timestamp = 0;             // the sender's; the decoded picture carries it
  // The unit's NAL units, each behind its 4-byte big-endian length: `size` bytes at the
  // start of a block the backend allocated (with whatever room its decoder needs behind
  // them). The layer may rewrite the block in place.
  std::shared_ptr<std::uint8_t[]> block;
  std::size_t size = 0;
};

enum class DecodingStatus { unknown = 0, rendering = 1, failed = 2 };

const char* decodingStatusName(DecodingStatus status);

class DecodingLayer {
 public:
  virtual ~DecodingLayer() = default;

  // Hands a sample to the decoder and returns at once. One thread at a time.
  virtual void enqueue(VideoSample sample) = 0;
  // Drops the samples that wait, resets the decoder (it needs a keyframe next) and clears
  // a failure: the status is unknown again, no error, no flush required. The picture on
  // screen stays.
  virtual void flush() = 0;
  // As flush(), and the picture on screen goes too.
  virtual void flushAndRemoveImage() = 0;

  // Any thread. `rendering` once a picture came out; `failed` after a decoding failure,
  // until a flush.
  virtual DecodingStatus status() const = 0;
  // The decoder's text for the failure, while failed.
  virtual std::optional<std::string> error() const = 0;
  // True when the decoder stopped and decodes nothing more until a flush.
  virtual bool requiresFlushToResumeDecoding() const = 0;

  // Samples enqueued that the decoder has not begun yet.
  virtual std::size_t waitingSamples() const = 0;
  // Drops the waiting samples that are not keyframes; how many went.
  virtual std::size_t dropWaitingNonKeySamples() = 0;

  // Where the pictures go; the view takes them from there.
  virtual const std::shared_ptr<media::PictureMailbox>& pictures() const = 0;
};

class VideoDecoding {
 public:
  virtual ~VideoDecoding() = default;

  // A format description from a stream's parameter sets, in the encoder's order. Refused
  // (invalidInput) unless they pass validateParameterSets.
  virtual base::Result<VideoFormatPtr> makeFormat(media::VideoCodec codec,
                                                  std::span<const base::ByteView> parameterSets) = 0;
  // One copy of `data` (NAL units behind 4-byte lengths) into a block of the backend's.
  // Fails only when the memory cannot be had.
  virtual base::Result<VideoSample> makeSample(VideoFormatPtr format, base::ByteView data, bool keyframe,
                                               double timestamp) = 0;
  // A layer that puts its pictures in `pictures`.
  virtual std::unique_ptr<DecodingLayer> createLayer(std::shared_ptr<media::PictureMailbox> pictures) = 0;
};

// The checks every backend applies to parameter sets: none empty; no forbidden-zero bit;
// for HEVC a two-byte header with a temporal id; only parameter sets, at least one of each
// kind the codec needs (H.264: SPS and PPS; HEVC: VPS, SPS and PPS).
base::Status validateParameterSets(media::VideoCodec codec, std::span<const base::ByteView> sets);
// A description holding copies of `sets` once they pass validateParameterSets.
base::Result<VideoFormatPtr> buildFormat(media::VideoCodec codec, std::span<const base::ByteView> sets);

}  // namespace orv::platform
