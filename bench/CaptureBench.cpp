// The sending hot path, measured on an X server with moving content:
//
//  - Convert*: BGRX to the encoder's layout with our converter (BT.709), swscale (BT.709)
//    and libyuv (whose RGB-to-YUV in this version is BT.601 only, so it cannot serve).
//  - Pipeline/<codec>/<size>: X11 capture -> conversion -> VideoEncoder at 60 fps against
//    a painter process that scrolls a test picture at 60 fps; capture-to-packet latency
//    per frame (grab to packet out: p50, p99) and the sustained frame rate. Flow control
//    as the sending session does it: at most 2 frames in flight, the newest one waits.
//  - Throughput/<ours|ffmpeg>/<size>: the same content with the painter and both sides
//    unpaced; ours (capture and H.264) against the ffmpeg tool (x11grab, libx264
//    ultrafast zerolatency, null muxer) in the same run. The summary prints our time per
//    frame over ffmpeg's.
//  - LayoutSwitch/<convert|restart>/<size>: what a new encoder layout (the safe software
//    encoder after a hardware one: NV12 to I420, P010 to I010) costs either way: each
//    frame converted between the 4:2:0 layouts before the encoder (libyuv, the luma plane
//    lent where it needs no change), or the X11 capture started once more in the new
//    layout (start to its first frame, and the old stream's stop). The summary sets the
//    one against the other.
//
// Without DISPLAY the benchmark starts its own Xvfb (stopped by pid at the end).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}
#include <libyuv.h>

#include "OwnXvfb.h"
#include "base/Clock.h"
#include "base/SerialQueue.h"
#include "media/PixelConvert.h"
#include "platform/linux/FfmpegVideoCompression.h"
#include "platform/linux/X11ScreenCapture.h"
#include "stream/sender/VideoEncoder.h"
#include "support/TestPattern.h"

// Last: Xlib's macros (Status, None) clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include "CapturePipeline.h"

extern char** environ;

namespace {

using orv::media::FramePtr;
using orv::media::PixelFormat;
using orv::stream::VideoEncoder;

using orv::bench::cpuSeconds;
using orv::bench::now;
using orv::bench::Painter;
using orv::bench::percentile;
using orv::bench::PipelineResult;
using orv::bench::runPipeline;
using orv::bench::Size;
using orv::bench::spawn;

constexpr Size kSizes[] = {{"1080p", 1920, 1080}, {"1440p", 2560, 1440}, {"2160p", 3840, 2160}};

int rootWidth = 0, rootHeight = 0;

bool fits(benchmark::State& state, const Size& size) {
  if (size.width <= rootWidth && size.height <= rootHeight) return true;
  state.SkipWithError("the X screen is smaller than this size");
  return false;
}

void Pipeline(benchmark::State& state, Size size, orv::model::VideoCodec codec) {
  if (!fits(state, size)) return;
  PipelineResult r;
  for (auto _ : state) {
    Painter painter(size, 60);
    r = runPipeline(size, codec, 60, 4.0);
    state.SetIterationTime(r.seconds);
  }
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  state.counters["fps"] = r.packets / r.seconds;
  state.counters["p50_ms"] = 1000 * percentile(r.latencies, 0.5);
  state.counters["p99_ms"] = 1000 * percentile(r.latencies, 0.99);
  state.counters["cpu_ms_per_frame"] = r.packets > 0 ? 1000 * r.cpuSeconds / r.packets : 0;
  state.SetLabel(r.encoder);
}

// ---- ours against the ffmpeg tool -----------------------------------------------------

std::map<std::string, double> msPerFrame;  // "ours/1080p", "ffmpeg/1080p"

void ThroughputOurs(benchmark::State& state, Size size) {
  if (!fits(state, size)) return;
  PipelineResult r;
  for (auto _ : state) {
    Painter painter(size, 0);
    r = runPipeline(size, orv::model::VideoCodec::h264, 1000, 3.0);
    state.SetIterationTime(r.seconds);
  }
  if (!r.error.empty() || r.packets == 0) {
    state.SkipWithError(r.error.empty() ? "no packets" : r.error.c_str());
    return;
  }
  double ms = 1000 * r.seconds / r.packets;
  msPerFrame[std::string("ours/") + size.name] = ms;
  state.counters["fps"] = r.packets / r.seconds;
  state.counters["ms_per_frame"] = ms;
  state.counters["cpu_ms_per_frame"] = 1000 * r.cpuSeconds / r.packets;
  state.SetLabel(r.encoder);
}

// Wall and CPU seconds of one ffmpeg run of `frames` frames.
std::pair<double, double> ffmpegRun(const Size& size, int frames) {
  const char* display = std::getenv("DISPLAY");
  double t0 = now();
  pid_t pid = spawn({"ffmpeg",
                     "-hide_banner",
                     "-loglevel",
                     "error",
                     "-nostdin",
                     "-f",
                     "x11grab",
                     "-draw_mouse",
                     "0",
                     "-framerate",
                     "1000",
                     "-video_size",
                     std::to_string(size.width) + "x" + std::to_string(size.height),
                     "-i",
                     std::string(display) + "+0,0",
                     "-frames:v",
                     std::to_string(frames),
                     "-c:v",
                     "libx264",
                     "-preset",
                     "ultrafast",
                     "-tune",
                     "zerolatency",
                     "-f",
                     "null",
                     "-"});
  if (pid <= 0) return {-1, -1};
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  double wall = now() - t0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, -1};
  double cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  return {wall, cpu};
}

void ThroughputFfmpeg(benchmark::State& state, Size size) {
  if (!fits(state, size)) return;
  // Two runs; their difference leaves out ffmpeg's start-up and the first frames.
  constexpr int kShort = 20;
  const int kLong = size.width >= 3840 ? 200 : 500;
  std::pair<double, double> a{}, b{};
  for (auto _ : state) {
    Painter painter(size, 0);
    a = ffmpegRun(size, kShort);
    b = ffmpegRun(size, kLong);
    state.SetIterationTime(std::max(b.first, 0.0));
  }
  if (a.first < 0 || b.first < 0) {
    state.SkipWithError("the ffmpeg tool failed (is it installed, with x11grab?)");
    return;
  }
  double ms = 1000 * (b.first - a.first) / (kLong - kShort);
  msPerFrame[std::string("ffmpeg/") + size.name] = ms;
  state.counters["fps"] = 1000 / ms;
  state.counters["ms_per_frame"] = ms;
  state.counters["cpu_ms_per_frame"] = 1000 * (b.second - a.second) / (kLong - kShort);
}

// ---- conversion ----------------------------------------------------------------------

struct Source {
  explicit Source(const Size& s) : size(s), image(orv::test::patternImage(s.width, s.height, 1)) {}
  Size size;
  std::vector<std::uint8_t> image;
};

void ConvertOurs(benchmark::State& state, Size size, PixelFormat format) {
  Source src(size);
  auto frame = orv::media::makeFrame(size.width, size.height, format);
  for (auto _ : state) {
    orv::media::convertBgrx(src.image.data(), size.width * 4, *frame);
    benchmark::DoNotOptimize(frame->planes[0]);
  }
}

void ConvertSwscale(benchmark::State& state, Size size) {
  Source src(size);
  auto frame = orv::media::makeFrame(size.width, size.height, PixelFormat::nv12);
  SwsContext* c = sws_getContext(size.width, size.height, AV_PIX_FMT_BGR0, size.width, size.height,
                                 AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr);
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(c, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  const std::uint8_t* in[1] = {src.image.data()};
  int inStride[1] = {size.width * 4};
  for (auto _ : state) {
    sws_scale(c, in, inStride, 0, size.height, frame->planes.data(), frame->strides.data());
    benchmark::DoNotOptimize(frame->planes[0]);
  }
  sws_freeContext(c);
}

void ConvertLibyuvBt601(benchmark::State& state, Size size) {
  Source src(size);
  auto frame = orv::media::makeFrame(size.width, size.height, PixelFormat::nv12);
  for (auto _ : state) {
    libyuv::ARGBToNV12(src.image.data(), size.width * 4, frame->planes[0], frame->strides[0],
                       frame->planes[1], frame->strides[1], size.width, size.height);
    benchmark::DoNotOptimize(frame->planes[0]);
  }
}

// ---- a new encoder layout -------------------------------------------------------------

std::map<std::string, double> switchMs;  // "convert8/1080p" per frame, "restart/1080p" once

void LayoutConvert(benchmark::State& state, Size size, bool tenBit) {
  auto from = orv::media::makeFrame(size.width, size.height, tenBit ? PixelFormat::p010 : PixelFormat::nv12);
  auto to = orv::media::makeFrame(size.width, size.height, tenBit ? PixelFormat::i010 : PixelFormat::i420);
  Source src(size);
  orv::media::convertBgrx(src.image.data(), size.width * 4, *from);
  auto u16 = [](std::uint8_t* p) { return reinterpret_cast<std::uint16_t*>(p); };
  const double t0 = now();
  for (auto _ : state) {
    if (tenBit) {
      // P010 keeps its 10 bits at the top of each word, I010 at the bottom: every sample moves.
      libyuv::P010ToI010(u16(from->planes[0]), from->strides[0] / 2, u16(from->planes[1]),
                         from->strides[1] / 2, u16(to->planes[0]), to->strides[0] / 2, u16(to->planes[1]),
                         to->strides[1] / 2, u16(to->planes[2]), to->strides[2] / 2, size.width, size.height);
    } else {
      // The luma plane is the same in both: only the chroma pairs are split.
      libyuv::SplitUVPlane(from->planes[1], from->strides[1], to->planes[1], to->strides[1], to->planes[2],
                           to->strides[2], (size.width + 1) / 2, (size.height + 1) / 2);
    }
    benchmark::DoNotOptimize(to->planes[1]);
  }
  if (state.iterations() > 0) {
    switchMs[std::string(tenBit ? "convert10/" : "convert8/") + size.name] =
        (now() - t0) * 1000 / static_cast<double>(state.iterations());
  }
}

// Starts an X11 capture of the area and waits for its first frame; the seconds it took.
double startToFirstFrame(orv::platform::linux_::X11ScreenCapture& capture, const Size& size,
                         PixelFormat format, std::unique_ptr<orv::platform::CaptureStream>& stream) {
  std::mutex mutex;
  std::condition_variable arrived;
  bool first = false;
  orv::platform::CaptureCallbacks callbacks;
  callbacks.onFrame = [&](FramePtr) {
    std::lock_guard lock(mutex);
    first = true;
    arrived.notify_all();
  };
  const double t0 = now();
  auto started = capture.start({{0, 0, size.width, size.height}, format}, std::move(callbacks));
  if (!started.ok()) return -1;
  std::unique_lock lock(mutex);
  if (!arrived.wait_for(lock, std::chrono::seconds(5), [&] { return first; })) return -1;
  const double t = now() - t0;
  lock.unlock();
  stream = std::move(*started);
  return t;
}

void LayoutRestart(benchmark::State& state, Size size) {
  if (!fits(state, size)) return;
  orv::platform::linux_::X11ScreenCapture capture("");
  std::unique_ptr<orv::platform::CaptureStream> old, next;
  if (startToFirstFrame(capture, size, PixelFormat::nv12, old) < 0) {
    state.SkipWithError("the capture did not start");
    return;
  }
  std::vector<double> times;
  for (auto _ : state) {
    double t = startToFirstFrame(capture, size, PixelFormat::i420, next);
    const double t0 = now();
    old->stop();
    old.reset();
    t += now() - t0;
    if (t < 0 || !next) {
      state.SkipWithError("the capture did not restart");
      return;
    }
    state.SetIterationTime(t);
    times.push_back(t);
    std::swap(old, next);
  }
  state.counters["p50_ms"] = percentile(times, 0.5) * 1000;
  state.counters["p99_ms"] = percentile(times, 0.99) * 1000;
  switchMs[std::string("restart/") + size.name] = percentile(times, 0.5) * 1000;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = 0; orv::bench::paintMain(argc, argv, status)) return status;

  orv::bench::OwnXvfb xvfb;
  if (!xvfb.ensure("3840x2160x24")) {
    std::fprintf(stderr, "no DISPLAY and Xvfb did not start\n");
    return 1;
  }
  if (Display* d = XOpenDisplay(nullptr)) {
    rootWidth = DisplayWidth(d, DefaultScreen(d));
    rootHeight = DisplayHeight(d, DefaultScreen(d));
    XCloseDisplay(d);
  }

  for (const Size& size : kSizes) {
    std::string s = size.name;
    benchmark::RegisterBenchmark(("ConvertOurs/nv12/" + s).c_str(), ConvertOurs, size, PixelFormat::nv12);
    benchmark::RegisterBenchmark(("ConvertOurs/i420/" + s).c_str(), ConvertOurs, size, PixelFormat::i420);
    benchmark::RegisterBenchmark(("ConvertOurs/p010/" + s).c_str(), ConvertOurs, size, PixelFormat::p010);
    benchmark::RegisterBenchmark(("ConvertSwscale/nv12/" + s).c_str(), ConvertSwscale, size);
    benchmark::RegisterBenchmark(("ConvertLibyuvBt601/nv12/" + s).c_str(), ConvertLibyuvBt601, size);
  }
  for (const Size& size : kSizes) {
    std::string s = size.name;
    for (orv::model::VideoCodec codec : {orv::model::VideoCodec::h264, orv::model::VideoCodec::hevc}) {
      std::string name = "Pipeline/" + std::string(codec.rawValue()) + "/" + s;
      benchmark::RegisterBenchmark(name.c_str(), Pipeline, size, codec)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kSecond);
    }
    benchmark::RegisterBenchmark(("Throughput/ours/" + s).c_str(), ThroughputOurs, size)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark(("Throughput/ffmpeg/" + s).c_str(), ThroughputFfmpeg, size)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  }

  for (const Size& size : kSizes) {
    std::string s = size.name;
    benchmark::RegisterBenchmark(("LayoutSwitch/convert/nv12-i420/" + s).c_str(), LayoutConvert, size, false);
    benchmark::RegisterBenchmark(("LayoutSwitch/convert/p010-i010/" + s).c_str(), LayoutConvert, size, true);
    benchmark::RegisterBenchmark(("LayoutSwitch/restart/" + s).c_str(), LayoutRestart, size)
        ->Iterations(20)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (!switchMs.empty()) {
    std::printf(
        "\na new encoder layout: converting every frame (ms per frame, ms per second at 60 fps)"
        " against one restart of the capture (ms, p50):\n");
    for (const Size& size : kSizes) {
      auto get = [&](const char* what) {
        auto it = switchMs.find(std::string(what) + size.name);
        return it == switchMs.end() ? -1.0 : it->second;
      };
      std::printf("  %-6s 8 bit %.3f ms (%.1f ms/s), 10 bit %.3f ms (%.1f ms/s); restart %.2f ms once\n",
                  size.name, get("convert8/"), get("convert8/") * 60, get("convert10/"),
                  get("convert10/") * 60, get("restart/"));
    }
  }

  std::printf("\nour time per frame over the ffmpeg tool's (x11grab + libx264 ultrafast), same content:\n");
  for (const Size& size : kSizes) {
    auto ours = msPerFrame.find(std::string("ours/") + size.name);
    auto theirs = msPerFrame.find(std::string("ffmpeg/") + size.name);
    if (ours == msPerFrame.end() || theirs == msPerFrame.end()) continue;
    std::printf("  %-6s %7.2f ms / %7.2f ms = %.2f\n", size.name, ours->second, theirs->second,
                ours->second / theirs->second);
  }
  return 0;
}
