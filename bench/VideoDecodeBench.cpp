// The receiving hot path: decoding what the sender's encoder makes (the moving test
// pattern, libx264 / libx265 in software at the sender's bit rate, keyframes every 120
// frames) at 1080p, 1440p and 2160p.
//
//  - Sink/<codec>/<size>: one frame at a time through VideoSink into the FFmpeg decoding
//    layer as the program runs it (own queue, own decoder thread, slice threads): time
//    from handle() to the picture in the mailbox, p50 and p99. The goal: 1080p60 H.264
//    under 4 ms at p99.
//  - Threads/<slice|frame>/<codec>/<size>: libavcodec alone, fed as fast as it takes
//    packets, once with slice threads and once with frame threads (FFmpeg's default):
//    per frame the time from sending its packet to getting its picture (p50, p99, and
//    the frames held back), and the frames per second.
//  - SliceThreadCount/<codec>/1080p/<n>: the latency per frame with n slice threads, for
//    the choice of FfmpegVideoDecoding::sliceThreads().
//  - Ffmpeg/<codec>/<size>: the ffmpeg tool decoding the same stream (an elementary
//    stream file) to a null output, its default threading; the summary prints our time per
//    frame (Sink, mean) over the tool's.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "Percentile.h"
#include "base/Clock.h"
#include "media/NalUnits.h"
#include "platform/linux/FfmpegVideoDecoding.h"
#include "stream/receiver/VideoSink.h"
#include "support/EncodedStream.h"

extern char** environ;

namespace {

using orv::bench::percentile;
using orv::model::VideoCodec;
using orv::model::VideoPacket;

struct Size {
  const char* name;
  int width;
  int height;
  int frames;  // fewer at the larger sizes: x265 encodes them slowly
};
constexpr Size kSizes[] = {
    {"1080p", 1920, 1080, 360}, {"1440p", 2560, 1440, 240}, {"2160p", 3840, 2160, 150}};
constexpr VideoCodec kCodecs[] = {VideoCodec::h264, VideoCodec::hevc};

double now() { return orv::base::Clock::steady().now(); }

double mean(const std::vector<double>& v) {
  return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

std::string key(VideoCodec codec, const Size& size) {
  return std::string(codec.rawValue()) + "/" + size.name;
}

// Encoded once per codec and size, on first use.
const std::vector<VideoPacket>& stream(VideoCodec codec, const Size& size) {
  static std::map<std::string, std::vector<VideoPacket>> streams;
  auto& s = streams[key(codec, size)];
  if (s.empty()) {
    std::vector<int> keys;
    for (int i = 120; i < size.frames; i += 120) keys.push_back(i);
    s = orv::test::encodeStream(codec, size.width, size.height, size.frames, keys, 0, false).packets;
  }
  return s;
}

// The stream in start-code form: what a file of it holds and what libavcodec reads.
orv::base::Bytes annexB(const VideoPacket& p) {
  orv::base::Bytes out;
  for (const auto& set : p.parameterSets) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), set.begin(), set.end());
  }
  auto data = orv::media::lengthPrefixedToAnnexB(p.data);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::map<std::string, double> sinkMsPerFrame;    // "h264/1080p"
std::map<std::string, double> ffmpegMsPerFrame;  // "h264/1080p"

// ---- through the sink ------------------------------------------------------------------

void Sink(benchmark::State& state, VideoCodec codec, Size size) {
  const auto& packets = stream(codec, size);
  if (packets.empty()) {
    state.SkipWithError("the encoder failed");
    return;
  }
  std::vector<double> latencies;
  std::string decoder;
  for (auto _ : state) {
    auto decoding = std::make_shared<orv::platform::linux_::FfmpegVideoDecoding>();
    decoder = decoding->description();
    auto sink = orv::stream::VideoSink::create(decoding);
    std::mutex mutex;
    std::condition_variable arrived;
    double shownAt = 0;
    sink->pictures()->onAvailable = [&] {
      std::lock_guard lock(mutex);
      shownAt = now();
      arrived.notify_all();
    };
    double start = now();
    for (const auto& p : packets) {
      auto body = orv::test::wireBody(p);
      std::unique_lock lock(mutex);
      shownAt = 0;
      double sent = now();
      sink->handle(std::move(body));
      if (!arrived.wait_for(lock, std::chrono::seconds(5), [&] { return shownAt > 0; })) {
        state.SkipWithError("no picture");
        return;
      }
      latencies.push_back(shownAt - sent);
      sink->pictures()->take();
    }
    state.SetIterationTime(now() - start);
  }
  double ms = 1000 * mean(latencies);
  sinkMsPerFrame[key(codec, size)] = ms;
  state.counters["p50_ms"] = 1000 * percentile(latencies, 0.5);
  state.counters["p99_ms"] = 1000 * percentile(latencies, 0.99);
  state.counters["mean_ms"] = ms;
  state.SetLabel(decoder);
}

// ---- libavcodec alone: slice threads against frame threads -----------------------------

struct DecodeRun {
  std::vector<double> latencies;  // packet sent to its picture out
  double seconds = 0;
  int frames = 0;
  int maxHeldBack = 0;  // packets sent whose pictures were not out yet
  std::string error;
};

DecodeRun decodeAlone(const std::vector<VideoPacket>& packets, VideoCodec codec, int threadType,
                      int threads) {
  DecodeRun run;
  const AVCodec* c = avcodec_find_decoder(codec == VideoCodec::h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
  AVCodecContext* ctx = avcodec_alloc_context3(c);
  ctx->thread_type = threadType;
  ctx->thread_count = threads;
  if (threadType == FF_THREAD_SLICE) ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
  if (avcodec_open2(ctx, c, nullptr) < 0) {
    avcodec_free_context(&ctx);
    run.error = "cannot open the decoder";
    return run;
  }
  std::vector<orv::base::Bytes> units;
  for (const auto& p : packets) {
    units.push_back(annexB(p));
    units.back().resize(units.back().size() + AV_INPUT_BUFFER_PADDING_SIZE);
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<double> sentAt;
  auto receive = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      run.latencies.push_back(now() - sentAt[static_cast<std::size_t>(run.frames)]);
      ++run.frames;
      av_frame_unref(frame);
    }
  };
  double start = now();
  for (auto& unit : units) {
    packet->data = unit.data();
    packet->size = static_cast<int>(unit.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    sentAt.push_back(now());
    avcodec_send_packet(ctx, packet);
    receive();
    run.maxHeldBack = std::max(run.maxHeldBack, static_cast<int>(sentAt.size()) - run.frames);
  }
  avcodec_send_packet(ctx, nullptr);
  receive();
  run.seconds = now() - start;
  packet->data = nullptr;
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return run;
}

void Threads(benchmark::State& state, VideoCodec codec, Size size, bool frameThreads) {
  const auto& packets = stream(codec, size);
  if (packets.empty()) {
    state.SkipWithError("the encoder failed");
    return;
  }
  DecodeRun run;
  for (auto _ : state) {
    run = frameThreads ? decodeAlone(packets, codec, FF_THREAD_FRAME, 0)
                       : decodeAlone(packets, codec, FF_THREAD_SLICE,
                                     orv::platform::linux_::FfmpegVideoDecoding::sliceThreads());
    state.SetIterationTime(run.seconds);
  }
  if (!run.error.empty()) {
    state.SkipWithError(run.error.c_str());
    return;
  }
  state.counters["p50_ms"] = 1000 * percentile(run.latencies, 0.5);
  state.counters["p99_ms"] = 1000 * percentile(run.latencies, 0.99);
  state.counters["held_back"] = run.maxHeldBack;
  state.counters["fps"] = run.frames / run.seconds;
}

void SliceThreadCount(benchmark::State& state, VideoCodec codec, Size size) {
  const auto& packets = stream(codec, size);
  int threads = static_cast<int>(state.range(0));
  DecodeRun run;
  for (auto _ : state) {
    run = decodeAlone(packets, codec, FF_THREAD_SLICE, threads);
    state.SetIterationTime(run.seconds);
  }
  state.counters["p50_ms"] = 1000 * percentile(run.latencies, 0.5);
  state.counters["p99_ms"] = 1000 * percentile(run.latencies, 0.99);
}

// ---- the ffmpeg tool ----------------------------------------------------------------------

// Wall seconds of the tool decoding the first `frames` frames of `file`, or -1.
double ffmpegRun(const std::string& file, VideoCodec codec, int frames) {
  std::vector<std::string> args = {"ffmpeg",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-nostdin",
                                   "-f",
                                   codec == VideoCodec::h264 ? "h264" : "hevc",
                                   "-i",
                                   file,
                                   "-frames:v",
                                   std::to_string(frames),
                                   "-f",
                                   "null",
                                   "-"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  double t0 = now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return now() - t0;
}

void Ffmpeg(benchmark::State& state, VideoCodec codec, Size size) {
  const auto& packets = stream(codec, size);
  if (packets.empty()) {
    state.SkipWithError("the encoder failed");
    return;
  }
  auto file = std::filesystem::temp_directory_path() /
              ("orv-decode-bench-" + std::to_string(getpid()) + "." + std::string(codec.rawValue()));
  {
    std::ofstream out(file, std::ios::binary);
    for (const auto& p : packets) {
      auto unit = annexB(p);
      out.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
    }
  }
  // Two runs; their difference leaves out the tool's start-up and first frames.
  constexpr int kShort = 10;
  const int kLong = static_cast<int>(packets.size());
  double a = -1, b = -1;
  for (auto _ : state) {
    a = ffmpegRun(file, codec, kShort);
    b = ffmpegRun(file, codec, kLong);
    state.SetIterationTime(std::max(b, 0.0));
  }
  std::filesystem::remove(file);
  if (a < 0 || b < 0) {
    state.SkipWithError("the ffmpeg tool failed (is it installed?)");
    return;
  }
  double ms = 1000 * (b - a) / (kLong - kShort);
  ffmpegMsPerFrame[key(codec, size)] = ms;
  state.counters["ms_per_frame"] = ms;
}

}  // namespace

int main(int argc, char** argv) {
  for (const Size& size : kSizes) {
    for (VideoCodec codec : kCodecs) {
      std::string k = key(codec, size);
      benchmark::RegisterBenchmark(("Sink/" + k).c_str(), Sink, codec, size)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      for (bool frame : {false, true}) {
        benchmark::RegisterBenchmark(((frame ? "Threads/frame/" : "Threads/slice/") + k).c_str(), Threads,
                                     codec, size, frame)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
      benchmark::RegisterBenchmark(("Ffmpeg/" + k).c_str(), Ffmpeg, codec, size)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (VideoCodec codec : kCodecs) {
    benchmark::RegisterBenchmark(("SliceThreadCount/" + key(codec, kSizes[0])).c_str(), SliceThreadCount,
                                 codec, kSizes[0])
        ->ArgName("threads")
        ->Arg(1)
        ->Arg(2)
        ->Arg(4)
        ->Arg(6)
        ->Arg(8)
        ->Arg(14)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf(
      "\nour time per frame (sink, mean) over the ffmpeg tool's (its default threads), same stream:\n");
  for (const Size& size : kSizes) {
    for (VideoCodec codec : kCodecs) {
      auto ours = sinkMsPerFrame.find(key(codec, size));
      auto theirs = ffmpegMsPerFrame.find(key(codec, size));
      if (ours == sinkMsPerFrame.end() || theirs == ffmpegMsPerFrame.end()) continue;
      std::printf("  %-12s %7.2f ms / %7.2f ms = %.2f\n", key(codec, size).c_str(), ours->second,
                  theirs->second, ours->second / theirs->second);
    }
  }
  return 0;
}
