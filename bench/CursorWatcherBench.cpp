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
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

extern char** environ;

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

void StillPoll(benchmark::State& state, bool onX11) {
  orv::base::ManualQueue queue;
  std::shared_ptr<CountingPointer> pointer;
  std::shared_ptr<orv::platform::DisplaySystem> displays;
  orv::platform::DisplayId id = 0;
  double width = 0;
  if (onX11) {
    auto& s = x11();
    if (!s.pointer) {
      state.SkipWithError("no X server with XFIXES");
      return;
    }
    pointer = s.pointer;
    displays = s.displays;
    id = s.screen;
    width = s.width;
  } else {
    auto sim = std::make_shared<orv::platform::sim::SimPointer>();
    sim->show(picture(32));
    sim->moveTo(orv::platform::Point{500, 400});
    pointer = std::make_shared<CountingPointer>(sim);
    auto sys = std::make_shared<orv::platform::sim::SimDisplaySystem>();
    displays = sys;
    id = sys->onlineDisplays().front().id;
    width = sys->onlineDisplays().front().bounds.width;
  }
  CursorWatcher watcher(queue, pointer, displays);
  watcher.setDisplay(id, width);
  long messages = 0;
  watcher.onChange = [&](const orv::model::Control&) { ++messages; };
  watcher.start();
  queue.advance(1);  // the first image and position are out
  const long reads = pointer->reads;
  const long sent = messages;
  for (auto _ : state) queue.advance(CursorWatcher::kPollInterval);
  watcher.stop();
  state.counters["image_reads_per_poll"] =
      benchmark::Counter(static_cast<double>(pointer->reads - reads), benchmark::Counter::kAvgIterations);
  state.counters["messages_per_poll"] =
      benchmark::Counter(static_cast<double>(messages - sent), benchmark::Counter::kAvgIterations);
}

void ShapeChange(benchmark::State& state, bool onX11, int side) {
  orv::base::ManualQueue queue;
  std::shared_ptr<orv::platform::Pointer> pointer;
  std::shared_ptr<orv::platform::DisplaySystem> displays;
  orv::platform::DisplayId id = 0;
  if (onX11) {
    auto& s = x11();
    if (!s.pointer) {
      state.SkipWithError("no X server with XFIXES");
      return;
    }
    pointer = s.pointer;
    displays = s.displays;
    id = s.screen;
  } else {
    auto sim = std::make_shared<orv::platform::sim::SimPointer>();
    sim->show(picture(side));
    pointer = sim;
    auto sys = std::make_shared<orv::platform::sim::SimDisplaySystem>();
    displays = sys;
    id = sys->onlineDisplays().front().id;
  }
  CursorWatcher watcher(queue, pointer, displays);
  watcher.setDisplay(id, 1920);
  std::size_t pngBytes = 0;
  long images = 0;
  watcher.onChange = [&](const orv::model::Control& c) {
    if (auto* cursor = std::get_if<orv::model::control::Cursor>(&c)) {
      pngBytes = cursor->png.size();
      ++images;
    }
  };
  for (auto _ : state) watcher.resend();
  state.counters["images_per_change"] =
      benchmark::Counter(static_cast<double>(images), benchmark::Counter::kAvgIterations);
  state.counters["png_bytes"] = static_cast<double>(pngBytes);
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

pid_t ownXvfb = 0;

// Starts Xvfb on a free display (it writes the number it took to fd 3) and sets DISPLAY.
bool startXvfb() {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  std::vector<std::string> args = {"Xvfb",         "-displayfd", "3",         "-screen", "0",
                                   "1920x1080x24", "-noreset",   "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&ownXvfb, argv[0], &actions, nullptr, argv.data(), environ) != 0) ownXvfb = 0;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string number;
  char c = 0;
  while (ownXvfb > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return false;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  std::printf("started Xvfb on :%s (pid %d)\n", number.c_str(), static_cast<int>(ownXvfb));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if ((display == nullptr || *display == '\0') && !startXvfb()) {
    std::fprintf(stderr, "no DISPLAY and Xvfb did not start\n");
  }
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
  if (ownXvfb > 0) {
    kill(ownXvfb, SIGTERM);
    waitpid(ownXvfb, nullptr, 0);
  }
  return 0;
}
