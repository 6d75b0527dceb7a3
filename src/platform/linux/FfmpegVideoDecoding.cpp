/*
 * Decodes compressed samples on a worker thread owned by each layer and offers the pictures to a
 * mailbox. The constructor tries both codecs on the GPU with a picture encoded in software, and
 * the layers share that result and the device. The worker takes queued samples in order, decodes
 * without the lock and publishes under it. Each flush raises a generation number, by which the
 * worker recognises results and decoder state from before it. After a failure, samples are
 * discarded until a flush; if the GPU failed, the layer then goes on in software.
 */
#include "platform/linux/FfmpegVideoDecoding.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/mem.h>
}

#include "platform/Report.h"
#include "platform/linux/FfmpegVideoCompression.h"
#include "platform/linux/internal/FfmpegDecoder.h"

namespace orv::platform::linux_ {
namespace {

using base::Errc;
using base::makeError;

// Large enough for every driver's smallest picture; some refuse tiny ones.
constexpr int kTrialWidth = 1280;
constexpr int kTrialHeight = 720;

// One grey picture encoded in software, as the sender would send it.
std::optional<std::pair<VideoFormatPtr, base::Bytes>> trialPicture(media::VideoCodec codec) {
  // Probing is off, so the trial of the decoder does not depend on the GPU's encoder.
  FfmpegVideoCompression software(FfmpegVideoCompression::Options{.probeHardware = false});
  CompressionProperties props;
  props.profile = codec == media::VideoCodec::h264 ? VideoProfile::h264High : VideoProfile::hevcMain;
  props.averageBitRate = 2000000;
  auto session =
      software.createSession(CompressionSpec{kTrialWidth, kTrialHeight, codec, false, false}, props);
  if (!session.ok()) return std::nullopt;
  auto frame = media::makeFrame(kTrialWidth, kTrialHeight, (*session)->inputFormat());
  for (int i = 0; i < media::planeCount(frame->format); ++i) {
    // Fills whole strides, padding included. In 8-bit video 0x80 is mid-grey for luma and neutral
    // for chroma, so one value serves every plane.
    auto size = static_cast<std::size_t>(frame->strides[static_cast<std::size_t>(i)]) *
                static_cast<std::size_t>(frame->planeHeight(i));
    std::memset(frame->planes[static_cast<std::size_t>(i)], 0x80, size);
  }
  std::optional<CompressedSample> out;
  (*session)->encode(frame, 0, 60, true, [&](base::Result<CompressedSample> sample) {
    if (sample.ok()) out = std::move(*sample);
  });
  (*session)->invalidate();
  if (!out || !out->format) return std::nullopt;
  // These are views into out->format, so `out` has to stay alive while the format is built.
  std::vector<base::ByteView> sets(out->format->begin(), out->format->end());
  auto format = buildFormat(codec, sets);
  if (!format.ok()) return std::nullopt;
  return std::pair{*format, std::move(out->data)};
}

}  // namespace

// Held by shared pointer in the factory and in its layers, so a layer can go on using the device
// after the factory is gone. Layers see it as const: the flags are settled in the constructor.
struct FfmpegVideoDecoding::Hardware {
  std::shared_ptr<AVBufferRef> device;
  bool h264 = false;
  bool hevc = false;

  bool trusts(media::VideoCodec codec) const { return codec == media::VideoCodec::h264 ? h264 : hevc; }
};

FfmpegVideoDecoding::FfmpegVideoDecoding() : FfmpegVideoDecoding(Options{}) {}

FfmpegVideoDecoding::FfmpegVideoDecoding(Options options) : options_(options) {
  FfmpegDecoder::installLogCapture();
  if (options_.threads <= 0) options_.threads = sliceThreads();
  std::string software =
      "FFmpeg h264/hevc in software, " + std::to_string(options_.threads) + " slice threads";
  if (!options_.probeHardware) {
    description_ = software + " (hardware not probed)";
    return;
  }
  auto device = openVaapiDevice();
  if (!device.ok()) {
    description_ = software + " (no VAAPI: " + device.error().text + ")";
    return;
  }
  auto hw = std::make_shared<Hardware>();
  hw->device = std::shared_ptr<AVBufferRef>(std::move(*device));
  // Trusted only once a picture really came out of the GPU.
  for (auto codec : {media::VideoCodec::h264, media::VideoCodec::hevc}) {
    auto trial = trialPicture(codec);
    // A codec whose trial cannot be set up keeps its flag at false, and the other codec is still
    // tried.
    if (!trial) continue;
    auto decoder = FfmpegDecoder::open(codec, DecoderSettings{1, options_.maxPixels, hw->device});
    if (!decoder.ok()) continue;
    auto sample = makeSample(trial->first, trial->second, true, 0);
    if (!sample.ok()) continue;
    auto outcome = (*decoder)->decode(*sample, true);
    bool ok = !outcome.error && outcome.hardware && !outcome.pictures.empty() &&
              outcome.pictures.front()->width == kTrialWidth;
    (codec == media::VideoCodec::h264 ? hw->h264 : hw->hevc) = ok;
  }
  if (!hw->h264 && !hw->hevc) {
    description_ = software + " (VAAPI device present, its decoders failed a trial picture)";
    return;
  }
  std::string codecs = hw->h264 && hw->hevc ? "h264, hevc" : hw->h264 ? "h264" : "hevc";
  // The prefix is cut so that it does not appear twice: "FFmpeg VAAPI (h264), else h264/hevc in
  // software, 8 slice threads".
  description_ = "FFmpeg VAAPI (" + codecs + "), else " + software.substr(std::strlen("FFmpeg "));
  hw_ = std::move(hw);
}

FfmpegVideoDecoding::~FfmpegVideoDecoding() = default;

int FfmpegVideoDecoding::sliceThreads() {
  // Measured at 1080p (bench/VideoDecodeBench, SliceThreadCount): H.264 from x264, which
  // writes 4 to 8 slices, and HEVC with wavefronts both gain up to 6 to 8 threads and
  // lose beyond. Leave a core to the rest of the program.
  int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // With 4 cores this gives 3 threads, with 16 it gives 8. A single core, or an unknown count
  // (reported as 0 and raised to 1), still gives 1.
  return std::clamp(cores - 1, 1, 8);
}

base::Result<VideoFormatPtr> FfmpegVideoDecoding::makeFormat(media::VideoCodec codec,
                                                             std::span<const base::ByteView> parameterSets) {
  return buildFormat(codec, parameterSets);
}

// Copies the data into a block with zeroed padding behind it, because FFmpeg's bitstream readers
// may read past the end of their input. The sample's size leaves the padding out. Empty data gives
// a block of padding alone.
base::Result<VideoSample> FfmpegVideoDecoding::makeSample(VideoFormatPtr format, base::ByteView data,
                                                          bool keyframe, double timestamp) {
  auto* block = static_cast<std::uint8_t*>(av_malloc(data.size() + kSamplePadding));
  if (block == nullptr) return makeError(Errc::failed, "out of memory");
  if (!data.empty()) std::memcpy(block, data.data(), data.size());
  std::memset(block + data.size(), 0, kSamplePadding);
  VideoSample sample;
  sample.format = std::move(format);
  sample.keyframe = keyframe;
  sample.displayImmediately = true;
  sample.timestamp = timestamp;
  // Memory from av_malloc must go back through av_free; the default delete[] would not match it.
  sample.block = std::shared_ptr<std::uint8_t[]>(block, [](std::uint8_t* p) { av_free(p); });
  sample.size = data.size();
  return sample;
}

std::unique_ptr<DecodingLayer> FfmpegVideoDecoding::createLayer(
    std::shared_ptr<media::PictureMailbox> pictures) {
  return std::make_unique<FfmpegDecodingLayer>(std::move(pictures), options_, hw_);
}

FfmpegDecodingLayer::FfmpegDecodingLayer(std::shared_ptr<media::PictureMailbox> pictures,
                                         FfmpegVideoDecoding::Options options,
                                         std::shared_ptr<const FfmpegVideoDecoding::Hardware> hw)
    : pictures_(std::move(pictures)), options_(options), hw_(std::move(hw)) {
  // Started in the body, once the members are initialised, because run() uses the mutex and the
  // queue at once.
  thread_ = std::thread([this] { run(); });
}

// Waiting samples are discarded, not decoded. A decode already under way is finished first, since
// join() waits for it.
FfmpegDecodingLayer::~FfmpegDecodingLayer() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    dropped.swap(waiting_);
  }
  wake_.notify_all();
  thread_.join();
}

void FfmpegDecodingLayer::enqueue(VideoSample sample) {
  {
    std::lock_guard lock(mutex_);
    // The generation is noted on entry, so the worker can later tell whether a flush came after
    // this sample.
    waiting_.push_back(Job{std::move(sample), generation_});
  }
  wake_.notify_one();
}

// The caller must hold mutex_. Hands back the waiting jobs so that the caller can free them after
// unlocking. A job the worker has already taken is not stopped; the raised generation makes its
// result stale.
std::deque<FfmpegDecodingLayer::Job> FfmpegDecodingLayer::flushLocked() {
  ++generation_;
  status_ = DecodingStatus::unknown;
  error_.reset();
  requiresFlush_ = false;
  return std::exchange(waiting_, {});
}

void FfmpegDecodingLayer::flush() {
  std::deque<Job> dropped;  // freed outside the lock
  std::lock_guard lock(mutex_);
  dropped = flushLocked();
  idle_.notify_all();
}

void FfmpegDecodingLayer::flushAndRemoveImage() {
  // Declared before the lock and therefore destroyed after it, so the samples are freed with the
  // mutex released.
  std::deque<Job> dropped;
  std::lock_guard lock(mutex_);
  dropped = flushLocked();
  // Under the lock: a picture of the old generation can no longer come after this.
  pictures_->removeImage();
  idle_.notify_all();
}

DecodingStatus FfmpegDecodingLayer::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::optional<std::string> FfmpegDecodingLayer::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

bool FfmpegDecodingLayer::requiresFlushToResumeDecoding() const {
  std::lock_guard lock(mutex_);
  return requiresFlush_;
}

std::size_t FfmpegDecodingLayer::waitingSamples() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

// Keyframes stay in their order. The removed samples end up in `kept` through the swap and are
// freed after the lock is released.
std::size_t FfmpegDecodingLayer::dropWaitingNonKeySamples() {
  std::deque<Job> kept;
  std::size_t dropped = 0;
  {
    std::lock_guard lock(mutex_);
    for (auto& job : waiting_) {
      if (job.sample.keyframe) {
        kept.push_back(std::move(job));
      } else {
        ++dropped;
      }
    }
    waiting_.swap(kept);
  }
  return dropped;
}

// An empty queue is not enough: the worker removes a job before decoding it, and busy_ covers that
// time.
void FfmpegDecodingLayer::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return waiting_.empty() && !busy_; });
}

void FfmpegDecodingLayer::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return closing_ || !waiting_.empty(); });
      // Checked before the queue, so closing wins over samples still waiting.
      if (closing_) break;
      job = std::move(waiting_.front());
      waiting_.pop_front();
      // A failed decoder takes nothing until it is flushed.
      if (status_ == DecodingStatus::failed) {
        // The discarded sample may have been the last one, and waitUntilIdle() would otherwise not
        // hear of it.
        idle_.notify_all();
        continue;
      }
      busy_ = true;
    }
    decode(job);
  }
  decoder_.reset();
}

void FfmpegDecodingLayer::decode(Job& job) {
  const VideoSample& sample = job.sample;
  std::optional<std::string> failure;
  FfmpegDecoder::Outcome outcome;
  // The decoder is flushed here and not in flush(), because the worker uses it without the lock.
  if (job.generation != decoderGeneration_) {
    // A flush came in between: nothing the decoder holds belongs to what follows.
    if (decoder_) decoder_->flush();
    decoderGeneration_ = job.generation;
    fedFormat_.reset();
  }
  // A decoder handles one codec, so a change of codec opens a new one. The sample must carry a
  // format. Clearing fedFormat_ makes the new decoder receive the format with its first sample.
  if (!decoder_ || decoder_->codec() != sample.format->codec) {
    decoder_.reset();
    fedFormat_.reset();
    bool hardware = hw_ && hw_->trusts(sample.format->codec) && !hardwareFailed_;
    DecoderSettings settings{options_.threads, options_.maxPixels, hardware ? hw_->device : nullptr};
    auto opened = FfmpegDecoder::open(sample.format->codec, settings);
    if (opened.ok()) {
      decoder_ = std::move(*opened);
      report("video decoding: " + decoder_->description());
    } else {
      failure = opened.error().text;
    }
  }
  if (decoder_) {
    // The second argument is true when the format differs from the one last fed, including the
    // first sample after a flush.
    outcome = decoder_->decode(sample, fedFormat_ != sample.format);
    fedFormat_ = sample.format;
    failure = outcome.error;
    if (failure && decoder_->isHardware()) {
      // The trial picture passed, this stream does not: the rest of it goes to software.
      hardwareFailed_ = true;
      decoder_.reset();
    }
  }

  std::lock_guard lock(mutex_);
  busy_ = false;
  idle_.notify_all();
  // For example, a job of generation 3 that finishes after a flush raised generation_ to 4 changes
  // neither status nor picture, and its failure is not reported either.
  if (job.generation != generation_) return;  // flushed meanwhile: the result is stale
  if (failure) {
    // From here run() discards samples until a flush resets the status. The next sample after that
    // opens a decoder if none is left.
    status_ = DecodingStatus::failed;
    error_ = failure;
    requiresFlush_ = true;
    return;
  }
  // No picture and no error leaves the status as it was.
  if (outcome.pictures.empty()) return;
  status_ = DecodingStatus::rendering;
  // Offered under the same lock as the generation check, so no flush can slip in between the two.
  for (auto& picture : outcome.pictures) pictures_->offer(std::move(picture));
}

}  // namespace orv::platform::linux_
