/*
 * Feeds one access unit at a time to libavcodec and hands back its pictures as views of the
 * decoder's buffers, or of downloaded copies when they were decoded on the GPU. decode() rewrites
 * the sample to start codes, wraps or copies it into a packet, sends it and receives until the
 * codec wants more input; picture() turns each AVFrame into a VideoFrame. A process-wide log
 * callback finds the decoder through a registry keyed by codec context and leaves the first error
 * line in loggedError_, which decode() clears before sending and reads afterwards.
 */
#include "platform/linux/internal/FfmpegDecoder.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include "media/NalUnits.h"

namespace orv::platform::linux_ {
namespace {

using base::Errc;
using base::makeError;

// The decoders whose log lines are theirs to judge, by codec context.
std::mutex registryMutex;
// Allocated once and never freed, so a log line that arrives while static objects are being
// destroyed still finds a live map. Callers hold registryMutex.
std::unordered_map<const void*, FfmpegDecoder*>& registry() {
  static auto* decoders = new std::unordered_map<const void*, FfmpegDecoder*>;
  return *decoders;
}

AVPixelFormat pickVaapi(AVCodecContext*, const AVPixelFormat* offered) {
  const AVPixelFormat* first = offered;
  for (const AVPixelFormat* f = offered; *f != AV_PIX_FMT_NONE; ++f) {
    if (*f == AV_PIX_FMT_VAAPI) return *f;
  }
  // No VAAPI profile for this stream: the first software format, decoded on the CPU.
  for (const AVPixelFormat* f = first; *f != AV_PIX_FMT_NONE; ++f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*f);
    // Hardware formats need a device set up for them, so only a format without the HWACCEL flag
    // can serve as the fallback.
    if (d != nullptr && (d->flags & AV_PIX_FMT_FLAG_HWACCEL) == 0) return *f;
  }
  return AV_PIX_FMT_NONE;
}

media::ColourMatrix matrixOf(const AVFrame& f) {
  switch (f.colorspace) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC:
      return media::ColourMatrix::bt601;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return media::ColourMatrix::bt2020;
    case AVCOL_SPC_BT709:
      return media::ColourMatrix::bt709;
    // A 480-line picture gets bt601, one of exactly 720 lines bt709.
    default:
      // Untagged: what such pictures usually are, standard definition or high.
      return f.height < 720 ? media::ColourMatrix::bt601 : media::ColourMatrix::bt709;
  }
}

// Parameter sets in start-code form, then the access unit, then the padding.
PacketPtr packetWithSets(const VideoSample& sample) {
  std::size_t size = sample.size;
  // Each set takes 4 more bytes for its start code: sets of 23, 40 and 7 bytes before a 1000-byte
  // sample make 1000 + 27 + 44 + 11 = 1082. The padding is not counted, since av_new_packet adds
  // it itself.
  for (const auto& set : sample.format->parameterSets) size += 4 + set.size();
  PacketPtr packet(av_packet_alloc());
  if (!packet || av_new_packet(packet.get(), static_cast<int>(size)) < 0) return nullptr;
  std::uint8_t* out = packet->data;
  for (const auto& set : sample.format->parameterSets) {
    // A big-endian 1 is the start code 00 00 00 01.
    base::writeBE32(out, 1);
    std::memcpy(out + 4, set.data(), set.size());
    out += 4 + set.size();
  }
  std::memcpy(out, sample.block.get(), sample.size);
  return packet;
}

// The sample's own block, lent to the packet without a copy.
PacketPtr packetOf(const VideoSample& sample) {
  PacketPtr packet(av_packet_alloc());
  if (!packet) return nullptr;
  // The packet's buffer owns this heap copy of the shared_ptr, so the block lives until libavcodec
  // drops its last reference, even if the caller lets go of the sample earlier.
  auto* holder = new std::shared_ptr<std::uint8_t[]>(sample.block);
  packet->buf = av_buffer_create(
      sample.block.get(), sample.size + kSamplePadding,
      [](void* opaque, std::uint8_t*) { delete static_cast<std::shared_ptr<std::uint8_t[]>*>(opaque); },
      holder, 0);
  if (packet->buf == nullptr) {
    // The free callback does not run when av_buffer_create fails, so the holder has to be deleted
    // here.
    delete holder;
    return nullptr;
  }
  packet->data = sample.block.get();
  // The buffer above spans the padding too, but the packet's size must not, or the padding would
  // be parsed as stream data.
  packet->size = static_cast<int>(sample.size);
  return packet;
}

}  // namespace

void FfmpegDecoder::installLogCapture() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(&FfmpegDecoder::onLog); });
}

// Runs on whichever thread logs. Holding registryMutex throughout keeps the decoder alive, because
// its destructor needs the same lock to take itself out; logMutex_ is taken second, and any new
// code that needs both must keep that order.
void FfmpegDecoder::onLog(void* object, int level, const char* format, std::va_list args) {
  if (level <= AV_LOG_ERROR && object != nullptr) {
    std::lock_guard lock(registryMutex);
    auto it = registry().find(object);
    if (it != registry().end()) {
      char line[512];
      std::vsnprintf(line, sizeof line, format, args);
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
      std::lock_guard own(it->second->logMutex_);
      // The first error line wins; later ones of the same access unit are dropped, but still kept
      // off stderr.
      if (!it->second->loggedError_) it->second->loggedError_ = std::move(text);
      return;  // ours: the layer reports it, nothing goes to stderr
    }
  }
  av_log_default_callback(object, level, format, args);
}

FfmpegDecoder::FfmpegDecoder(media::VideoCodec codec, const DecoderSettings& settings)
    : codec_(codec), settings_(settings), frame_(av_frame_alloc()), packet_(av_packet_alloc()) {}

FfmpegDecoder::~FfmpegDecoder() {
  // The entry goes before the members are destroyed, so no log line can reach a decoder whose
  // context is being freed. If open() failed before registering, the erase finds nothing.
  std::lock_guard lock(registryMutex);
  registry().erase(context_.get());
}

base::Result<std::unique_ptr<FfmpegDecoder>> FfmpegDecoder::open(media::VideoCodec codec,
                                                                 const DecoderSettings& settings) {
  installLogCapture();
  const AVCodec* c =
      avcodec_find_decoder(codec == media::VideoCodec::h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
  if (c == nullptr) return makeError(Errc::unavailable, std::string(codec.rawValue()) + ": no decoder");
  std::unique_ptr<FfmpegDecoder> d(new FfmpegDecoder(codec, settings));
  d->context_.reset(avcodec_alloc_context3(c));
  // The constructor cannot report a failed allocation of frame_ or packet_, so they are checked
  // here together with the context.
  if (!d->context_ || !d->frame_ || !d->packet_) return makeError(Errc::failed, "out of memory");
  AVCodecContext* ctx = d->context_.get();
  ctx->thread_type = FF_THREAD_SLICE;
  ctx->thread_count = std::max(1, settings.threads);
  ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
  if (settings.maxPixels > 0) ctx->max_pixels = settings.maxPixels;
  if (settings.vaapi) {
    // The context gets a reference of its own and releases it when it is freed; settings_ keeps
    // the shared one.
    ctx->hw_device_ctx = av_buffer_ref(settings.vaapi.get());
    if (ctx->hw_device_ctx == nullptr) return makeError(Errc::failed, "out of memory");
    ctx->get_format = &pickVaapi;
  }
  {
    std::lock_guard lock(registryMutex);
    // Registered before avcodec_open2 so that error lines from opening are captured as well. If
    // opening fails, destroying d removes the entry again.
    registry()[ctx] = d.get();
  }
  if (int st = avcodec_open2(ctx, c, nullptr); st < 0) {
    return ffmpegError(std::string(codec.rawValue()) + " decoder", st);
  }
  return d;
}

std::string FfmpegDecoder::description() const {
  std::string name(codec_.rawValue());
  if (settings_.vaapi) return name + " on VAAPI";
  return name + " in software, " + std::to_string(context_->thread_count) + " slice threads";
}

std::optional<std::string> FfmpegDecoder::takeLoggedError() {
  std::lock_guard lock(logMutex_);
  // The exchange leaves loggedError_ empty; merely moving from the optional would leave it engaged
  // with a moved-from string, which the next decode() would take for an error.
  return std::exchange(loggedError_, std::nullopt);
}

void FfmpegDecoder::flush() {
  avcodec_flush_buffers(context_.get());
  takeLoggedError();
}

FfmpegDecoder::Outcome FfmpegDecoder::decode(const VideoSample& sample, bool withSets) {
  Outcome out;
  std::string prefix = std::string(codec_.rawValue()) + ": ";
  // This has to come before either packet is built: both take the block's bytes as they are, and
  // packetWithSets puts start-code sets in front of them.
  if (!media::lengthPrefixedToAnnexBInPlace(std::span(sample.block.get(), sample.size))) {
    out.error = prefix + "damaged access unit (its NAL unit lengths do not add up)";
    return out;
  }
  PacketPtr packet = withSets ? packetWithSets(sample) : packetOf(sample);
  if (!packet) {
    out.error = prefix + "out of memory";
    return out;
  }
  // Drops a line left from earlier work, so that an error found after decoding belongs to this
  // access unit.
  takeLoggedError();
  int st = avcodec_send_packet(context_.get(), packet.get());
  std::optional<std::string> failure;
  if (st < 0) failure = ffmpegErrorText(st);
  while (st >= 0) {
    st = avcodec_receive_frame(context_.get(), frame_.get());
    // EAGAIN is the normal end: the codec has given what it has and wants the next packet.
    // Receiving until then also leaves room for the next send.
    if (st == AVERROR(EAGAIN) || st == AVERROR_EOF) break;
    if (st < 0) {
      failure = ffmpegErrorText(st);
      break;
    }
    AvFramePtr decoded(av_frame_alloc());
    if (!decoded) {
      av_frame_unref(frame_.get());
      failure = "out of memory";
      break;
    }
    // The reference moves into a frame of its own, which the resulting picture can keep while
    // frame_ is reused for the next receive.
    av_frame_move_ref(decoded.get(), frame_.get());
    if (decoded->decode_error_flags != 0 || (decoded->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
      failure = "damaged picture";
      break;
    }
    auto pic = picture(std::move(decoded), sample.timestamp, out.hardware);
    if (!pic.ok()) {
      failure = pic.error().text;
      break;
    }
    out.pictures.push_back(std::move(*pic));
  }
  // The log says what went wrong more precisely than a status does.
  if (auto logged = takeLoggedError()) failure = std::move(logged);
  if (failure) {
    out.error = prefix + *failure;
    // An access unit succeeds or fails as a whole: if its second picture is damaged, the first is
    // discarded too.
    out.pictures.clear();
  }
  return out;
}

base::Result<media::FramePtr> FfmpegDecoder::picture(AvFramePtr frame, double timestamp, bool& hardware) {
  if (frame->format == AV_PIX_FMT_VAAPI) {
    AvFramePtr downloaded(av_frame_alloc());
    if (!downloaded) return makeError(Errc::failed, "out of memory");
    // The target has no format set, so FFmpeg chooses the layout of the download; the switch below
    // then sees that layout rather than VAAPI.
    if (int st = av_hwframe_transfer_data(downloaded.get(), frame.get(), 0); st < 0) {
      return ffmpegError("download from the GPU", st);
    }
    // The transfer moves pixels only. Without the copied properties the colour range and matrix
    // read below would be those of an untagged frame.
    av_frame_copy_props(downloaded.get(), frame.get());
    frame = std::move(downloaded);
    hardware = true;
  }
  media::PixelFormat format;
  bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
  switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
      format = media::PixelFormat::i420;
      break;
    case AV_PIX_FMT_YUVJ420P:
      // Same plane layout as YUV420P; the format itself means full range, whatever color_range
      // says.
      format = media::PixelFormat::i420;
      fullRange = true;
      break;
    case AV_PIX_FMT_YUV420P10LE:
      format = media::PixelFormat::i010;
      break;
    case AV_PIX_FMT_NV12:
      format = media::PixelFormat::nv12;
      break;
    case AV_PIX_FMT_P010LE:
      format = media::PixelFormat::p010;
      break;
    default: {
      const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
      return makeError(Errc::unsupported, std::string("pictures in ") +
                                              (name != nullptr ? name : "an unknown layout") +
                                              " are not shown (only 4:2:0 in 8 or 10 bit)");
    }
  }
  // The view reads the decoder's own buffers; the picture holds them until it goes.
  AVFrame* held = frame.release();
  // From here the deleter owns the AVFrame, so the plane pointers set below stay valid exactly as
  // long as the last FramePtr.
  media::FramePtr out(new media::VideoFrame, [held](media::VideoFrame* f) mutable {
    av_frame_free(&held);
    delete f;
  });
  out->width = held->width;
  out->height = held->height;
  out->format = format;
  for (int i = 0; i < media::planeCount(format); ++i) {
    out->planes[static_cast<std::size_t>(i)] = held->data[i];
    out->strides[static_cast<std::size_t>(i)] = held->linesize[i];
  }
  out->matrix = matrixOf(*held);
  out->fullRange = fullRange;
  // The time comes from the sample, not from the AVFrame, so all pictures of one decode() call
  // carry the same one.
  out->timestamp = timestamp;
  return out;
}

}  // namespace orv::platform::linux_
