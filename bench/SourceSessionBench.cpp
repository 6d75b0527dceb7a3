// What the sending session adds to capture and encoder, at 1080p60 H.264, in one run:
//
//  - Pipeline/h264/1080p: the capture benchmark's capture -> packet (bench/CapturePipeline.h:
//    the X11 capture, the encoder and the session's flow control, grab to packet out).
//  - Session/h264/1080p: a SourceSession on a loopback peer connection whose link reports
//    Ethernet, its virtual display (beside a 1920x1080 screen) scrolled by the painter at
//    60 fps: capture -> packet as above, and capture -> sealed bytes on the socket (grab to
//    the return of the link's sendVideo, which seals the frame and hands it to the kernel),
//    p50 and p99; the session's own cost is the second against the pipeline's first.
//
// The summary prints both, their difference, and the part of the session's time that lies
// after the packet (serialising, sealing, writing) frame by frame. Without DISPLAY the benchmark starts its
// own Xvfb with room for the virtual display and stops it by pid at the end.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "base/AsioTcp.h"

#include "OwnXvfb.h"
#include "link/PeerConnection.h"
#include "platform/linux/X11DisplaySystem.h"
#include "platform/linux/X11Pointer.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/FixedLanguages.h"
#include "platform/sim/MemoryDefaults.h"
#include "platform/sim/SimFacilities.h"
#include "services/Loc.h"
#include "stream/sender/SourceSession.h"
#include "stream/sender/VirtualDisplayCache.h"
#include "support/PeerTestSupport.h"
#include "support/TestSupport.h"

// Last: Xlib's macros (Status, None) clash with our names.
#include "CapturePipeline.h"

namespace {

using namespace std::chrono_literals;
using orv::bench::now;
using orv::bench::percentile;

constexpr orv::bench::Size k1080p{"1080p", 1920, 1080};

// Per frame: grab to the encoder's output, and grab to the end of that output's handling,
// in which the session serialises the packet and hands it to the link.
struct Timings {
  std::mutex mutex;
  bool measuring = false;
  std::vector<double> toPacket;
  std::vector<double> toSocket;
};

// The installed compression with each result timed around the session's handling of it.
class TimedCompression final : public orv::platform::VideoCompression {
 public:
  explicit TimedCompression(std::shared_ptr<Timings> timings) : timings_(std::move(timings)) {}

  orv::base::Result<std::unique_ptr<orv::platform::CompressionSession>> createSession(
      const orv::platform::CompressionSpec& spec,
      const orv::platform::CompressionProperties& props) override {
    auto inner = inner_->createSession(spec, props);
    if (!inner.ok()) return inner.error();
    return std::unique_ptr<orv::platform::CompressionSession>(
        std::make_unique<Session>(std::move(*inner), timings_));
  }

 private:
  class Session final : public orv::platform::CompressionSession {
   public:
    Session(std::unique_ptr<orv::platform::CompressionSession> inner, std::shared_ptr<Timings> timings)
        : inner_(std::move(inner)), timings_(std::move(timings)) {}
    void encode(orv::media::FramePtr frame, std::int64_t pts, int timescale, bool key,
                orv::platform::CompressionOutput output) override {
      const double grabbed = frame->timestamp;
      inner_->encode(std::move(frame), pts, timescale, key,
                     [grabbed, output = std::move(output),
                      timings = timings_](orv::base::Result<orv::platform::CompressedSample> sample) {
                       const double packet = now();
                       const bool ok = sample.ok();
                       output(std::move(sample));
                       const double sent = now();
                       std::lock_guard lock(timings->mutex);
                       if (!ok || !timings->measuring) return;
                       timings->toPacket.push_back(packet - grabbed);
                       timings->toSocket.push_back(sent - grabbed);
                     });
    }
    void invalidate() override { inner_->invalidate(); }
    orv::media::PixelFormat inputFormat() const override { return inner_->inputFormat(); }
    std::string encoderName() const override { return inner_->encoderName(); }
    bool isHardware() const override { return inner_->isHardware(); }

   private:
    std::unique_ptr<orv::platform::CompressionSession> inner_;
    std::shared_ptr<Timings> timings_;
  };

  std::shared_ptr<orv::platform::VideoCompression> inner_ =
      std::make_shared<orv::platform::linux_::FfmpegVideoCompression>();
  std::shared_ptr<Timings> timings_;
};

// A loopback connection that says it runs over Ethernet, as a wired link between two
// machines would: the session's plan (bit rate, frames in flight) is that of a wired link.
class WiredLink final : public orv::link::MediaLink {
 public:
  explicit WiredLink(std::shared_ptr<orv::link::PeerConnection> inner) : inner_(std::move(inner)) {}
  void setOnControl(std::function<void(const orv::model::Control&)> fn) override {
    inner_->setOnControl(std::move(fn));
  }
  void setOnClose(std::function<void(std::optional<orv::base::Error>)> fn) override {
    inner_->setOnClose(std::move(fn));
  }
  void start() override { inner_->start(); }
  void send(const orv::model::Control& message) override { inner_->send(message); }
  void close() override { inner_->close(); }
  void cancel() override { inner_->cancel(); }
  std::optional<orv::link::ChannelBinding> binding() const override { return inner_->binding(); }
  std::optional<orv::link::PublicKey> remoteKey() const override { return inner_->remoteKey(); }
  bool authorized() const override { return inner_->authorized(); }
  void setAuthorized(bool value) override { inner_->setAuthorized(value); }
  void setOnVideo(std::function<void(orv::base::ByteView)> fn) override { inner_->setOnVideo(std::move(fn)); }
  void setOnAudio(std::function<void(orv::base::ByteView)> fn) override { inner_->setOnAudio(std::move(fn)); }
  void sendVideo(orv::base::ByteView body, std::function<void()> completion) override {
    inner_->sendVideo(body, std::move(completion));
  }
  void sendAudio(orv::base::ByteView body) override { inner_->sendAudio(body); }
  orv::link::LinkInfo linkInfo() const override {
    auto info = inner_->linkInfo();
    info.kind = orv::link::LinkKind::ethernet;
    return info;
  }
  orv::base::Queue& callbackQueue() override { return inner_->callbackQueue(); }

 private:
  std::shared_ptr<orv::link::PeerConnection> inner_;
};

struct SessionResult {
  std::vector<double> toPacket;
  std::vector<double> toSocket;
  double seconds = 0;
  double cpuSeconds = 0;
  std::string error;
};

SessionResult runSession(double seconds) {
  SessionResult result;
  orv::base::SerialQueue mainQueue("bench.main");
  orv::base::Queue::setMain(&mainQueue);
  auto timings = std::make_shared<Timings>();
  orv::test::ScopedFacilities facilities(orv::platform::makeSimFacilities());
  auto x11 = orv::platform::linux_::X11DisplaySystem::open();
  auto capture = orv::platform::linux_::X11ScreenCapture::probe(std::getenv("DISPLAY"));
  if (!x11.ok() || !capture.ok()) {
    result.error = !x11.ok() ? x11.error().text : capture.error().text;
    return result;
  }
  facilities->displays = *x11;
  facilities->screenCapture = *capture;
  if (auto pointer = orv::platform::linux_::X11Pointer::open("", *x11)) facilities->pointer = *pointer;
  facilities->videoCompression = std::make_shared<TimedCompression>(timings);
  facilities->systemLog = std::make_shared<orv::platform::sim::CapturedSystemLog>();
  orv::stream::VirtualDisplay::useDisplaySystem(nullptr);

  // The loopback pair: the session dials, the receiver drains and answers pings.
  orv::test::Listener listener;
  orv::test::TempDir dir;
  orv::link::Trust trustOut(dir / "out"), trustIn(dir / "in");
  auto options = [&](const char* label, bool initiator, orv::link::Trust& trust) {
    orv::link::PeerConnection::Options o;
    o.label = label;
    o.initiator = initiator;
    o.trust = &trust;
    return o;
  };
  auto out = orv::link::PeerConnection::create(
      orv::link::PeerConnection::Dial{"127.0.0.1", listener.port(), std::nullopt},
      options("bench-out", true, trustOut));
  std::atomic<int> ready = 0;
  out->onReady = [&] { ++ready; };
  out->start();
  auto in = orv::link::PeerConnection::create(listener.accept(), options("bench-in", false, trustIn));
  in->onReady = [&] { ++ready; };
  in->onVideo = [](orv::base::ByteView) {};
  in->onControl = [raw = in.get()](const orv::model::Control& c) {
    if (const auto* ping = std::get_if<orv::model::control::Ping>(&c))
      raw->send(orv::model::control::Pong{ping->time});
  };
  in->start();
  for (int i = 0; i < 500 && ready < 2; ++i) std::this_thread::sleep_for(10ms);
  if (ready < 2) {
    result.error = "no handshake";
    return result;
  }
  out->setAuthorized(true);
  in->setAuthorized(true);

  auto defaults = std::make_shared<orv::platform::sim::MemoryDefaults>();
  std::unique_ptr<orv::services::Loc> loc;
  std::unique_ptr<orv::model::AppSettings> settings;
  std::shared_ptr<orv::stream::SourceSession> session;
  orv::platform::DisplayId id = 0;
  mainQueue.sync([&] {
    loc = std::make_unique<orv::services::Loc>(
        defaults, std::make_shared<orv::platform::sim::FixedLanguages>(), dir.path());
    settings = std::make_unique<orv::model::AppSettings>(defaults);
    settings->arrangement.set(orv::model::Arrangement::extended);
    settings->audioRoute.set(orv::model::AudioRoute::mac);
    auto peer = orv::test::card("bench-receiver", "Bench");
    peer.panelWidth = k1080p.width;
    peer.panelHeight = k1080p.height;
    peer.decoders = std::vector<std::string>{"h264"};
    session = orv::stream::SourceSession::create(std::make_shared<WiredLink>(out), peer);
    session->start(*settings);
    if (session->virtualDisplay()) id = session->virtualDisplay()->displayID();
  });
  std::this_thread::sleep_for(1500ms);  // the mode selected, the displays arranged, the capture running
  const auto where = facilities->displays->display(id);
  if (!where) {
    result.error = "no virtual display";
  } else {
    orv::bench::Painter painter(k1080p, 60, where->pixelBounds.x, where->pixelBounds.y);
    std::this_thread::sleep_for(600ms);
    const double cpu0 = orv::bench::cpuSeconds(RUSAGE_SELF), t0 = now();
    {
      std::lock_guard lock(timings->mutex);
      timings->measuring = true;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    {
      std::lock_guard lock(timings->mutex);
      timings->measuring = false;
      result.toPacket = timings->toPacket;
      result.toSocket = timings->toSocket;
    }
    result.seconds = now() - t0;
    result.cpuSeconds = orv::bench::cpuSeconds(RUSAGE_SELF) - cpu0;
  }
  mainQueue.sync([&] { session->stop(); });
  std::this_thread::sleep_for(500ms);  // the display's destruction, the connection's end
  mainQueue.sync([&] {
    session.reset();
    orv::stream::VirtualDisplayCache::destroyParked();
    settings.reset();
  });
  orv::test::quiesce(*in);
  orv::test::quiesce(*out);
  orv::stream::VirtualDisplay::useDisplaySystem(nullptr);
  return result;
}

std::map<std::string, double> summary;

void Pipeline(benchmark::State& state) {
  orv::bench::PipelineResult r;
  for (auto _ : state) {
    orv::bench::Painter painter(k1080p, 60);
    r = orv::bench::runPipeline(k1080p, orv::model::VideoCodec::h264, 60, 4.0);
    state.SetIterationTime(r.seconds);
  }
  if (!r.error.empty() || r.latencies.empty()) {
    state.SkipWithError(r.error.empty() ? "no packets" : r.error.c_str());
    return;
  }
  summary["pipeline p50"] = 1000 * percentile(r.latencies, 0.5);
  summary["pipeline p99"] = 1000 * percentile(r.latencies, 0.99);
  state.counters["fps"] = static_cast<double>(r.latencies.size()) / r.seconds;
  state.counters["p50_ms"] = summary["pipeline p50"];
  state.counters["p99_ms"] = summary["pipeline p99"];
  state.counters["cpu_ms_per_frame"] = 1000 * r.cpuSeconds / static_cast<double>(r.latencies.size());
  state.SetLabel(r.encoder);
}

void Session(benchmark::State& state) {
  SessionResult r;
  for (auto _ : state) {
    r = runSession(4.0);
    state.SetIterationTime(std::max(r.seconds, 0.001));
  }
  if (!r.error.empty() || r.toSocket.empty()) {
    state.SkipWithError(r.error.empty() ? "no packets" : r.error.c_str());
    return;
  }
  summary["session packet p50"] = 1000 * percentile(r.toPacket, 0.5);
  summary["session packet p99"] = 1000 * percentile(r.toPacket, 0.99);
  summary["session socket p50"] = 1000 * percentile(r.toSocket, 0.5);
  summary["session socket p99"] = 1000 * percentile(r.toSocket, 0.99);
  std::vector<double> handing(r.toSocket.size());
  for (std::size_t i = 0; i < handing.size(); ++i) handing[i] = r.toSocket[i] - r.toPacket[i];
  summary["handing p50"] = 1000 * percentile(handing, 0.5);
  summary["handing p99"] = 1000 * percentile(handing, 0.99);
  const auto frames = static_cast<double>(r.toSocket.size());
  state.counters["fps"] = frames / r.seconds;
  state.counters["packet_p50_ms"] = summary["session packet p50"];
  state.counters["socket_p50_ms"] = summary["session socket p50"];
  state.counters["socket_p99_ms"] = summary["session socket p99"];
  state.counters["cpu_ms_per_frame"] = 1000 * r.cpuSeconds / frames;
}

// Xvfb's framebuffer starts at its largest size; the screen is set to 1920x1080 so that a
// virtual display finds room beside it (as scripts/test does).
bool screenBesideRoom() {
  return orv::test::runProgram({"xrandr", "--newmode", "1920x1080_orv", "148.5", "1920", "2008", "2052",
                                "2200", "1080", "1084", "1089", "1125", "+hsync", "+vsync"}) == 0 &&
         orv::test::runProgram({"xrandr", "--addmode", "screen", "1920x1080_orv"}) == 0 &&
         orv::test::runProgram({"xrandr", "--output", "screen", "--mode", "1920x1080_orv"}) == 0 &&
         orv::test::runProgram({"xrandr", "--fb", "1920x1080"}) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = 0; orv::bench::paintMain(argc, argv, status)) return status;
  const char* display = std::getenv("DISPLAY");
  const bool own = display == nullptr || *display == '\0';
  orv::bench::OwnXvfb xvfb;
  if (!xvfb.ensure("8192x4096x24") || (own && !screenBesideRoom())) {
    std::fprintf(stderr, "no DISPLAY and Xvfb did not start\n");
    return 1;
  }
  benchmark::RegisterBenchmark("Pipeline/h264/1080p", Pipeline)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("Session/h264/1080p", Session)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (summary.count("pipeline p50") != 0 && summary.count("session socket p50") != 0) {
    std::printf("\ncapture to packet (pipeline):       p50 %6.2f ms  p99 %6.2f ms\n", summary["pipeline p50"],
                summary["pipeline p99"]);
    std::printf("capture to packet (session):        p50 %6.2f ms  p99 %6.2f ms\n",
                summary["session packet p50"], summary["session packet p99"]);
    std::printf("capture to socket (session):        p50 %6.2f ms  p99 %6.2f ms\n",
                summary["session socket p50"], summary["session socket p99"]);
    std::printf("packet to socket (session):         p50 %6.2f ms  p99 %6.2f ms\n", summary["handing p50"],
                summary["handing p99"]);
    std::printf("the session's own cost at p50:      %+6.2f ms (socket, session, against packet, pipeline)\n",
                summary["session socket p50"] - summary["pipeline p50"]);
  }
  return 0;
}
