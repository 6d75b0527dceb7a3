/*
 * Encodes frames on a worker thread and answers each submitted frame through its output call, with
 * a sample or an error. encode() queues a job under mutex_; the worker turns it into an AVFrame,
 * uploads it if there are hardware surfaces, sends it and notes it in pending_ until a packet with
 * the same pts comes out. invalidate() lets the worker finish the queue and drain the encoder,
 * joins it and only then frees the encoder. mutex_ guards just jobs_ and closing_; pending_,
 * format_ and packet_ belong to the worker.
 */
#include "platform/linux/internal/FfmpegEncodeSession.h"

#include <cassert>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/hwcontext.h>
}

namespace orv::platform::linux_ {
namespace {

// A frame the encoder took but gave no packet for.
base::Error noOutput() {
  return base::makeError(base::Errc::failed, "the encoder gave no picture for the frame");
}

}  // namespace

AVPixelFormat avPixelFormat(media::PixelFormat format) {
  switch (format) {
    case media::PixelFormat::nv12:
      return AV_PIX_FMT_NV12;
    case media::PixelFormat::i420:
      return AV_PIX_FMT_YUV420P;
    case media::PixelFormat::p010:
      return AV_PIX_FMT_P010LE;
    case media::PixelFormat::i010:
      return AV_PIX_FMT_YUV420P10LE;
  }
  return AV_PIX_FMT_NONE;
}

FfmpegEncodeSession::FfmpegEncodeSession(OpenedEncoder encoder)
    : encoder_(std::move(encoder)), packet_(av_packet_alloc()) {
  // Started in the body, not in the initializer list: pending_, format_ and packet_ are declared
  // after worker_, and the thread uses them at once.
  worker_ = std::thread([this] { run(); });
}

FfmpegEncodeSession::~FfmpegEncodeSession() { invalidate(); }

void FfmpegEncodeSession::encode(media::FramePtr frame, std::int64_t pts,
                                 int /*timescale: fixed at creation*/, bool forceKeyFrame,
                                 CompressionOutput output) {
  {
    std::lock_guard lock(mutex_);
    if (!closing_) {
      jobs_.push_back(Job{std::move(frame), pts, forceKeyFrame, std::move(output)});
      wake_.notify_one();
      return;
    }
  }
  // Called on the caller's thread and after the lock is released, so the output may call back into
  // the session without deadlock.
  output(base::makeError(base::Errc::cancelled, "the session was invalidated"));
}

void FfmpegEncodeSession::invalidate() {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    closing_ = true;
    wake_.notify_one();
  }
  // An output call runs on the worker, so invalidating from inside one would make the thread join
  // itself.
  assert(std::this_thread::get_id() != worker_.get_id());
  if (worker_.joinable()) worker_.join();
  // Released only after the join, since the worker uses the context up to the end of drain().
  encoder_.context.reset();
  encoder_.hwFrames.reset();
}

void FfmpegEncodeSession::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
      // The wait ends with an empty queue only when closing_ is set, so frames queued before
      // invalidate() are still encoded.
      if (jobs_.empty()) break;  // closing, and every frame submitted before is done
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    encodeOne(job);
  }
  drain();
}

base::Result<AvFramePtr> FfmpegEncodeSession::inputFrame(const Job& job) {
  const media::VideoFrame& f = *job.frame;
  if (f.format != encoder_.input || f.width != encoder_.context->width ||
      f.height != encoder_.context->height) {
    return base::makeError(base::Errc::invalidInput, "frame does not match the encoder");
  }
  AvFramePtr frame(av_frame_alloc());
  if (!frame) return base::makeError(base::Errc::failed, "out of memory");
  frame->format = avPixelFormat(f.format);
  frame->width = f.width;
  frame->height = f.height;
  // The planes are lent, not copied: the buffer reference keeps the pool's frame alive
  // for as long as libavcodec holds the picture.
  auto* holder = new media::FramePtr(job.frame);
  // One reference stands for all planes, because the FramePtr behind it owns them together. The
  // read-only flag makes code that wants to write into the picture take a copy first, leaving the
  // shared frame untouched.
  frame->buf[0] = av_buffer_create(
      f.planes[0], static_cast<std::size_t>(f.strides[0]) * static_cast<std::size_t>(f.height),
      [](void* opaque, std::uint8_t*) { delete static_cast<media::FramePtr*>(opaque); }, holder,
      AV_BUFFER_FLAG_READONLY);
  if (frame->buf[0] == nullptr) {
    delete holder;
    return base::makeError(base::Errc::failed, "out of memory");
  }
  for (int i = 0; i < media::planeCount(f.format); ++i) {
    frame->data[i] = f.planes[static_cast<std::size_t>(i)];
    frame->linesize[i] = f.strides[static_cast<std::size_t>(i)];
  }
  frame->color_range = AVCOL_RANGE_MPEG;
  frame->color_primaries = AVCOL_PRI_BT709;
  frame->color_trc = AVCOL_TRC_BT709;
  frame->colorspace = AVCOL_SPC_BT709;
  if (!encoder_.hwFrames) return frame;

  AvFramePtr surface(av_frame_alloc());
  if (!surface) return base::makeError(base::Errc::failed, "out of memory");
  if (int st = av_hwframe_get_buffer(encoder_.hwFrames.get(), surface.get(), 0); st < 0) {
    return ffmpegError("hardware surface", st);
  }
  if (int st = av_hwframe_transfer_data(surface.get(), frame.get(), 0); st < 0) {
    return ffmpegError("upload", st);
  }
  // The upload carries pixels only, so the colour tags set above have to be copied over; pts and
  // picture type are set later, on whichever frame is returned.
  av_frame_copy_props(surface.get(), frame.get());
  return surface;
}

void FfmpegEncodeSession::encodeOne(Job& job) {
  auto frame = inputFrame(job);
  if (!frame.ok()) {
    job.output(frame.error());
    return;
  }
  (*frame)->pts = job.pts;
  // Forced pictures are IDR: the encoders are opened with forced-idr.
  (*frame)->pict_type = job.forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  // Drops the job's reference before the encoder starts. After an upload nothing here holds the
  // source frame any more; in software the lent buffer still does.
  job.frame.reset();
  int st = avcodec_send_frame(encoder_.context.get(), frame->get());
  if (st < 0) {
    job.output(ffmpegError(encoder_.name, st));
    return;
  }
  // Noted only once the encoder has accepted the frame, so a failed send is answered once, and
  // before receiving, because packets are matched against this queue.
  pending_.push_back(Pending{job.pts, std::move(job.output)});
  receivePackets();
}

void FfmpegEncodeSession::receivePackets() {
  AVCodecContext* c = encoder_.context.get();
  for (;;) {
    int st = avcodec_receive_packet(c, packet_.get());
    if (st == AVERROR(EAGAIN) || st == AVERROR_EOF) return;
    if (st < 0) {
      if (!pending_.empty()) {
        auto failed = std::move(pending_.front());
        pending_.pop_front();
        // The status names no frame, so the oldest one waiting takes the error; the others stay
        // pending for later packets or for drain().
        failed.output(ffmpegError(encoder_.name, st));
      }
      return;
    }
    // Without reordering packets come in submission order; a frame passed over was dropped.
    while (!pending_.empty() && pending_.front().pts < packet_->pts) {
      // With 10, 11 and 12 pending and a packet of pts 12, frames 10 and 11 are answered with an
      // error and 12 stays in front for the match below. This relies on pts rising from frame to
      // frame.
      auto dropped = std::move(pending_.front());
      pending_.pop_front();
      dropped.output(noOutput());
    }
    if (pending_.empty() || pending_.front().pts != packet_->pts) {
      // No frame waits for this packet, for instance because its frame was already answered with
      // an error.
      av_packet_unref(packet_.get());
      continue;
    }
    auto done = std::move(pending_.front());
    pending_.pop_front();

    media::AccessUnit unit = media::splitAnnexB(
        base::ByteView(packet_->data, static_cast<std::size_t>(packet_->size)), encoder_.codec);
    bool key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    // The packet's bytes are gone after this, so the split and the key flag have to be taken
    // first.
    av_packet_unref(packet_.get());
    // The encoders repeat their parameter sets in front of every keyframe; they are the
    // format description from there on.
    if (!unit.parameterSets.empty() && (!format_ || *format_ != unit.parameterSets)) {
      // A new object replaces the old one instead of changing it, so samples already handed out
      // keep the sets they were encoded with.
      format_ = std::make_shared<const ParameterSets>(std::move(unit.parameterSets));
    }
    if (unit.data.empty()) {
      done.output(noOutput());
      continue;
    }
    // A sample's format pointer is never null, even if the encoder has given no parameter sets
    // yet.
    if (!format_) format_ = std::make_shared<const ParameterSets>();
    done.output(CompressedSample{!key, format_, std::move(unit.data)});
  }
}

void FfmpegEncodeSession::drain() {
  // A null frame tells the encoder that no more input comes, so it releases the packets it still
  // holds. Frames left without one are answered below, so no output call is lost.
  if (avcodec_send_frame(encoder_.context.get(), nullptr) >= 0) receivePackets();
  while (!pending_.empty()) {
    auto rest = std::move(pending_.front());
    pending_.pop_front();
    rest.output(noOutput());
  }
}

}  // namespace orv::platform::linux_
