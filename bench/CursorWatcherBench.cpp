// What the pointer watcher costs, in microseconds:
//
//  - StillPoll/x11: one poll with the pointer still, on an X server: the position (one
//    XQueryPointer round trip) and, every fourth poll, a look at the image serial (no
//    request). The counter image_reads_per_poll must be 0: a still pointer reads no image.
//  - ShapeChange/x11: one change of the pointer image as the watcher handles it: the image
//    read (XFixesGetCursorImage), its fingerprint, the PNG encoding and the message
//    (resend() each time, which forgets the last image so that every poll sends it).
//  - StillPoll/sim, ShapeChange/sim/<size>: the same on the sim pointer, our own code alone.
//  - Png/<size>: the PNG encoding of a pointer image alone.
//
// Without DISPLAY the benchmark starts its own Xvfb (stopped by pid at the end).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "OwnXvfb.h"
#include "base/ManualQueue.h"
#include "media/Png.h"
#include "platform/linux/X11DisplaySystem.h"
#include "platform/linux/X11Pointer.h"
#include "platform/sim/SimDisplaySystem.h"
#include "platform/sim/SimPointer.h"
#include "stream/sender/CursorWatcher.h"

// Last: Xlib's macros clash with other headers.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>

namespace {

using orv::stream::CursorWatcher;

// Counts image reads of the pointer it wraps.
class CountingPointer final : public orv::platform::Pointer {
 public:
  explicit CountingPointer(std::shared_ptr<orv::platform::Pointer> inner) : inner_(std::move(inner)) {}
  std::optional<orv::platform::Point> location() override { return inner_->location(); }
  std::uint64_t imageSerial() override { return inner_->imageSerial(); }
  std::optional<orv::platform::PointerImage> image() override {
    ++reads;
    return inner_->image();
  }
  orv::base::Result<void> warp(orv::platform::Point to) override { return inner_->warp(to); }
  long reads = 0;

 private:
  std::shared_ptr<orv::platform::Pointer> inner_;
};

orv::platform::PointerImage picture(int side) {
  orv::platform::PointerImage p;
  p.image.width = p.image.height = side;
  p.image.pixels.resize(static_cast<std::size_t>(side * side * 4));
  // An arrow-like shape: an opaque black wedge with a white rim on a clear ground.
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      auto* px = &p.image.pixels[static_cast<std::size_t>((y * side + x) * 4)];
      const bool inside = x <= y && x + y / 2 < side;
      const bool rim = inside && (x == 0 || x == y || x + y / 2 == side - 1);
      const std::uint8_t v = rim ? 0xFF : 0x00;
      px[0] = px[1] = px[2] = v;
      px[3] = inside ? 0xFF : 0x00;
    }
  }
  p.hotX = p.hotY = 1;
  return p;
}

struct X11Setup {
  std::shared_ptr<orv::platform::linux_::X11DisplaySystem> displays;
  std::shared_ptr<CountingPointer> pointer;
  orv::platform::DisplayId screen = 0;
  double width = 0;
};

X11Setup& x11() {
  // Never destroyed: the server may be gone by the end of the run.
  static X11Setup* s = new X11Setup([] {
    X11Setup out;
    auto sys = orv::platform::linux_::X11DisplaySystem::open();
    if (!sys.ok()) return out;
    out.displays = *sys;
    auto pointer = orv::platform::linux_::X11Pointer::open("", out.displays);
    if (!pointer.ok()) return out;
    out.pointer = std::make_shared<CountingPointer>(*pointer);
    auto list = out.displays->onlineDisplays();
    if (list.empty()) return out;
    out.screen = list.front().id;
    out.width = list.front().bounds.width;
    return out;
  }());
  return *s;
}

// A watcher on the X server's pointer and first display, or on a sim pointer showing a
// picture of `side` pixels; image reads are counted.
struct Rig {
  Rig(benchmark::State& state, bool onX11, int side) {
    if (onX11) {
      auto& s = x11();
      if (!s.pointer) {
        state.SkipWithError("no X server with XFIXES");
        return;
      }
      pointer = s.pointer;
      displays = s.displays;
    } else {
      auto sim = std::make_shared<orv::platform::sim::SimPointer>();
      sim->show(picture(side));
      sim->moveTo(orv::platform::Point{500, 400});
      pointer = std::make_shared<CountingPointer>(sim);
      displays = std::make_shared<orv::platform::sim::SimDisplaySystem>();
    }
    const auto first = displays->onlineDisplays().front();
    watcher = std::make_unique<CursorWatcher>(queue, pointer, displays);
    watcher->setDisplay(first.id, first.bounds.width);
    watcher->onChange = [this](const orv::model::Control& c) {
      ++messages;
      if (auto* cursor = std::get_if<orv::model::control::Cursor>(&c)) {
        pngBytes = cursor->png.size();
        ++images;
      }
    };
  }
  bool ready() const { return watcher != nullptr; }

  orv::base::ManualQueue queue;
  std::shared_ptr<CountingPointer> pointer;
  std::shared_ptr<orv::platform::DisplaySystem> displays;
  std::unique_ptr<CursorWatcher> watcher;
  long messages = 0;
  long images = 0;
  std::size_t pngBytes = 0;
};

double perIteration(long n) { return static_cast<double>(n); }

void StillPoll(benchmark::State& state, bool onX11) {
  Rig rig(state, onX11, 32);
  if (!rig.ready()) return;
  rig.watcher->start();
  rig.queue.advance(1);  // the first image and position are out
  const long reads = rig.pointer->reads;
  const long sent = rig.messages;
  for (auto _ : state) rig.queue.advance(CursorWatcher::kPollInterval);
  rig.watcher->stop();
  state.counters["image_reads_per_poll"] =
      benchmark::Counter(perIteration(rig.pointer->reads - reads), benchmark::Counter::kAvgIterations);
  state.counters["messages_per_poll"] =
      benchmark::Counter(perIteration(rig.messages - sent), benchmark::Counter::kAvgIterations);
}

void ShapeChange(benchmark::State& state, bool onX11, int side) {
  Rig rig(state, onX11, side);
  if (!rig.ready()) return;
  for (auto _ : state) rig.watcher->resend();
  state.counters["images_per_change"] =
      benchmark::Counter(perIteration(rig.images), benchmark::Counter::kAvgIterations);
  state.counters["png_bytes"] = static_cast<double>(rig.pngBytes);
}

void Png(benchmark::State& state, int side) {
  const auto p = picture(side);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = orv::media::encodePng(p.image);
    bytes = png.ok() ? png->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  orv::bench::OwnXvfb xvfb;
  if (!xvfb.ensure("1920x1080x24")) std::fprintf(stderr, "no DISPLAY and Xvfb did not start\n");
  // A font cursor on the root, so that the image is a real one.
  Display* d = XOpenDisplay(nullptr);
  if (d != nullptr) {
    XDefineCursor(d, DefaultRootWindow(d), XCreateFontCursor(d, XC_left_ptr));
    XSync(d, False);
  }
  benchmark::RegisterBenchmark("StillPoll/x11", StillPoll, true)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ShapeChange/x11", ShapeChange, true, 0)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("StillPoll/sim", StillPoll, false)->Unit(benchmark::kMicrosecond);
  for (int side : {32, 64, 128}) {
    const std::string s = std::to_string(side);
    benchmark::RegisterBenchmark(("ShapeChange/sim/" + s).c_str(), ShapeChange, false, side)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Png/" + s).c_str(), Png, side)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (d != nullptr) {
    XUndefineCursor(d, DefaultRootWindow(d));
    XCloseDisplay(d);
  }
  return 0;
}
