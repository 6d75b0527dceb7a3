#include "platform/linux/FfmpegVideoCompression.h"

#include <algorithm>
#include <cmath>
#include <thread>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "platform/linux/internal/FfmpegEncodeSession.h"

namespace orv::platform::linux_ {
namespace {

using base::Errc;
using base::makeError;

bool isTenBitProfile(VideoProfile profile) { return profile == VideoProfile::hevcMain10; }

int keyFrameInterval(const CompressionProperties& p) {
  double byDuration = p.maxKeyFrameIntervalDuration * std::max(p.expectedFrameRate, 1);
  return std::max(1, std::min(p.maxKeyFrameInterval, static_cast<int>(std::min(byDuration, 1e9))));
}

int clampInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<int>::max()));
}

// What every encoder shares: size, time base, GOP, rate control and BT.709 video range.
void configureCommon(AVCodecContext* c, const CompressionSpec& spec, const CompressionProperties& p) {
  int fps = std::max(p.expectedFrameRate, 1);
  c->width = spec.width;
  c->height = spec.height;
  c->time_base = AVRational{1, fps};
  c->framerate = AVRational{fps, 1};
  c->gop_size = keyFrameInterval(p);
  if (!p.allowFrameReordering) c->max_b_frames = 0;
  c->bit_rate = p.averageBitRate;
  if (spec.lowLatencyRateControl) {
    // Frame sizes held close to the average: the rate never exceeds it, and a quarter
    // second of buffer lets a keyframe through without starving it.
    c->rc_max_rate = p.averageBitRate;
    c->rc_buffer_size = clampInt(p.averageBitRate / 4);
  } else if (p.dataRateLimitBytes > 0 && p.dataRateLimitSeconds > 0) {
    // The data-rate limit: so many bytes within so many seconds.
    auto bits = p.dataRateLimitBytes * 8;
    c->rc_max_rate = static_cast<std::int64_t>(static_cast<double>(bits) / p.dataRateLimitSeconds);
    c->rc_buffer_size = clampInt(bits);
  }
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  c->colorspace = AVCOL_SPC_BT709;
  c->color_range = AVCOL_RANGE_MPEG;
}

// The named encoder with the common settings, not opened yet.
base::Result<CodecContextPtr> allocate(const char* name, const CompressionSpec& spec,
                                       const CompressionProperties& p) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (codec == nullptr) return makeError(Errc::unavailable, std::string(name) + " is not available");
  CodecContextPtr c(avcodec_alloc_context3(codec));
  if (!c) return makeError(Errc::failed, "out of memory");
  configureCommon(c.get(), spec, p);
  return c;
}

base::Result<OpenedEncoder> openEncoder(const char* name, CodecContextPtr context, media::PixelFormat input,
                                        media::VideoCodec kind, bool hardware, BufferRefPtr hwFrames) {
  if (int st = avcodec_open2(context.get(), context->codec, nullptr); st < 0) {
    return ffmpegError(std::string(name) + " cannot be opened", st);
  }
  OpenedEncoder opened;
  opened.context = std::move(context);
  opened.hwFrames = std::move(hwFrames);
  opened.input = input;
  opened.codec = kind;
  opened.name = name;
  opened.hardware = hardware;
  return opened;
}

// libx264 and libx265 at zero latency. Presets: the fastest that keeps the asked-for
// profile (x264's ultrafast alone is Constrained Baseline, so CABAC and the 8x8 transform
// are switched back on), a slower one for the best quality, which the sending side only
// asks for at 30 fps.
base::Result<OpenedEncoder> openSoftware(const CompressionSpec& spec, const CompressionProperties& p) {
  bool hevc = spec.codec == media::VideoCodec::hevc;
  bool tenBit = isTenBitProfile(p.profile);
  if (tenBit && !hevc) return makeError(Errc::unsupported, "10-bit H.264 is not supported");
  const char* name = hevc ? "libx265" : "libx264";
  auto allocated = allocate(name, spec, p);
  if (!allocated.ok()) return allocated.error();
  CodecContextPtr c = std::move(*allocated);
  bool best = p.quality.has_value() && *p.quality >= 1.0;
  int threads = FfmpegVideoCompression::softwareThreads(spec.codec, spec.width, spec.height);
  media::PixelFormat input;
  void* opts = c->priv_data;
  if (hevc) {
    input = tenBit ? media::PixelFormat::i010 : media::PixelFormat::i420;
    av_opt_set(opts, "preset", best ? "superfast" : "ultrafast", 0);
    av_opt_set(opts, "profile", tenBit ? "main10" : "main", 0);
    // frame-threads=1: x265 otherwise pipelines several frames even at zero latency.
    // open-gop=0: a forced keyframe is an IDR, not a CRA. scenecut=0: the only unforced
    // keyframes are the periodic ones. With one frame at a time the parallelism comes from
    // wavefronts over the pool's threads. (Slices would be faster but hold a frame back.)
    std::string params =
        "frame-threads=1:open-gop=0:scenecut=0:log-level=error:pools=" + std::to_string(threads);
    av_opt_set(opts, "x265-params", params.c_str(), 0);
  } else {
    input = media::PixelFormat::nv12;
    // ultrafast with CABAC and the 8x8 transform back on: the High profile at nearly
    // ultrafast's speed, where superfast takes about a third longer per frame (1080p60,
    // sliced threads) for no visible gain at the session's rates.
    av_opt_set(opts, "preset", best ? "veryfast" : "ultrafast", 0);
    av_opt_set(opts, "profile", "high", 0);
    av_opt_set(opts, "x264-params", best ? "scenecut=0" : "scenecut=0:cabac=1:8x8dct=1", 0);
    // The default (one thread per core) is slower than a few here.
    c->thread_count = threads;
  }
  if (p.realTime) av_opt_set(opts, "tune", "zerolatency", 0);
  av_opt_set_int(opts, "forced-idr", 1, 0);
  c->pix_fmt = avPixelFormat(input);
  return openEncoder(name, std::move(c), input, spec.codec, false, nullptr);
}

}  // namespace

struct FfmpegVideoCompression::Hardware {
  BufferRefPtr device;
  bool h264 = false;
  bool hevc = false;
  bool hevc10 = false;

  bool trusts(media::VideoCodec codec, bool tenBit) const {
    if (codec == media::VideoCodec::h264) return h264 && !tenBit;
    return tenBit ? hevc10 : hevc;
  }

  base::Result<OpenedEncoder> open(const CompressionSpec& spec, const CompressionProperties& p) const {
    bool hevcCodec = spec.codec == media::VideoCodec::hevc;
    bool tenBit = isTenBitProfile(p.profile);
    const char* name = hevcCodec ? "hevc_vaapi" : "h264_vaapi";
    auto allocated = allocate(name, spec, p);
    if (!allocated.ok()) return allocated.error();
    CodecContextPtr c = std::move(*allocated);
    media::PixelFormat input = tenBit ? media::PixelFormat::p010 : media::PixelFormat::nv12;
    BufferRefPtr frames(av_hwframe_ctx_alloc(device.get()));
    if (!frames) return makeError(Errc::failed, "out of memory");
    auto* fc = reinterpret_cast<AVHWFramesContext*>(frames->data);
    fc->format = AV_PIX_FMT_VAAPI;
    fc->sw_format = avPixelFormat(input);
    fc->width = spec.width;
    fc->height = spec.height;
    fc->initial_pool_size = 8;
    if (int st = av_hwframe_ctx_init(frames.get()); st < 0) return ffmpegError("VAAPI surfaces", st);
    c->hw_frames_ctx = av_buffer_ref(frames.get());
    c->pix_fmt = AV_PIX_FMT_VAAPI;
    c->sw_pix_fmt = avPixelFormat(input);
    c->profile = !hevcCodec ? FF_PROFILE_H264_HIGH : tenBit ? FF_PROFILE_HEVC_MAIN_10 : FF_PROFILE_HEVC_MAIN;
    void* opts = c->priv_data;
    // One picture in the driver at a time: its packet comes out before the next goes in.
    av_opt_set_int(opts, "async_depth", 1, 0);
    av_opt_set(opts, "rc_mode", spec.lowLatencyRateControl ? "CBR" : "VBR", 0);
    if (p.quality.has_value() && *p.quality >= 1.0) c->compression_level = 1;  // the driver's best
    return openEncoder(name, std::move(c), input, spec.codec, true, std::move(frames));
  }

  // Encodes one small picture; true when a packet came out.
  bool trial(media::VideoCodec codec, bool tenBit) const {
    CompressionSpec spec{256, 256, codec, true, false};
    CompressionProperties p;
    p.profile = codec == media::VideoCodec::h264 ? VideoProfile::h264High
                : tenBit                         ? VideoProfile::hevcMain10
                                                 : VideoProfile::hevcMain;
    p.averageBitRate = 1000000;
    auto opened = open(spec, p);
    if (!opened.ok()) return false;
    media::PixelFormat format = opened->input;
    FfmpegEncodeSession session(std::move(*opened));
    auto frame = media::makeFrame(256, 256, format);
    for (int i = 0; i < media::planeCount(format); ++i) {
      auto size = static_cast<std::size_t>(frame->strides[static_cast<std::size_t>(i)]) *
                  static_cast<std::size_t>(frame->planeHeight(i));
      std::fill_n(frame->planes[static_cast<std::size_t>(i)], size, std::uint8_t{0x80});
    }
    bool ok = false;
    session.encode(frame, 0, 60, true, [&](base::Result<CompressedSample> s) { ok = s.ok(); });
    session.invalidate();
    return ok;
  }
};

FfmpegVideoCompression::FfmpegVideoCompression() : FfmpegVideoCompression(Options{}) {}

FfmpegVideoCompression::FfmpegVideoCompression(Options options) {
  // x264 reports its settings at info level on every open; errors come back as statuses.
  if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
  std::string software = "FFmpeg libx264/libx265";
  if (!options.probeHardware) {
    description_ = software + " (hardware not probed)";
    return;
  }
  auto device = openVaapiDevice();
  if (!device.ok()) {
    description_ = software + " (no VAAPI: " + device.error().text + ")";
    return;
  }
  auto hw = std::make_unique<Hardware>();
  hw->device = std::move(*device);
  hw->h264 = hw->trial(media::VideoCodec::h264, false);
  hw->hevc = hw->trial(media::VideoCodec::hevc, false);
  hw->hevc10 = hw->hevc && hw->trial(media::VideoCodec::hevc, true);
  if (!hw->h264 && !hw->hevc) {
    description_ = software + " (VAAPI device present, its encoders failed a trial picture)";
    return;
  }
  std::string codecs;
  for (auto [ok, name] : {std::pair{hw->h264, "h264"}, {hw->hevc, "hevc"}, {hw->hevc10, "hevc 10 bit"}}) {
    if (!ok) continue;
    codecs += (codecs.empty() ? "" : ", ") + std::string(name);
  }
  description_ = "FFmpeg VAAPI (" + codecs + "), else libx264/libx265";
  hw_ = std::move(hw);
}

FfmpegVideoCompression::~FfmpegVideoCompression() = default;

int FfmpegVideoCompression::softwareThreads(media::VideoCodec codec, int width, int height) {
  // Measured at 1080p: x264 runs fastest with four threads (more are slower), x265, which
  // works on one frame at a time, with six. Larger pictures get more, within half the
  // machine.
  int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  bool large = static_cast<std::int64_t>(width) * height > 2560 * 1440;
  int wanted = codec == media::VideoCodec::h264 ? (large ? 8 : 4) : (large ? 8 : 6);
  return std::clamp(std::min(wanted, cores / 2), 1, 16);
}

base::Result<std::unique_ptr<CompressionSession>> FfmpegVideoCompression::createSession(
    const CompressionSpec& spec, const CompressionProperties& props) {
  if (spec.width <= 0 || spec.height <= 0 || spec.width % 2 != 0 || spec.height % 2 != 0) {
    return makeError(Errc::invalidInput, "the picture size must be positive and even");
  }
  if (spec.preferHardware && hw_ && hw_->trusts(spec.codec, isTenBitProfile(props.profile))) {
    // Hardware is preferred, not required: a session it cannot open runs in software.
    if (auto opened = hw_->open(spec, props); opened.ok()) {
      return std::unique_ptr<CompressionSession>(std::make_unique<FfmpegEncodeSession>(std::move(*opened)));
    }
  }
  auto opened = openSoftware(spec, props);
  if (!opened.ok()) return opened.error();
  return std::unique_ptr<CompressionSession>(std::make_unique<FfmpegEncodeSession>(std::move(*opened)));
}

}  // namespace orv::platform::linux_
