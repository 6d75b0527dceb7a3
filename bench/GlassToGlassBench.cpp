// Glass to glass: how long a change on the sender's screen takes to appear on the
// receiver's, and how many of the changes appear, for a whole session of the program and,
// in the same run, for the ffmpeg tools doing the same job.
//
// A painter draws a frame number, 16 bits as large black and white blocks in a band at the
// top of the picture (the band again below it, inverted, to tell a whole number from a
// half-decoded one), over a scrolling test picture that gives the encoder real work, and
// records when the server has drawn each number. A grabber on the receiving X server
// reads two rows of its screen every half millisecond and records when each number first
// appears. Both are threads of this process on the steady clock, and everything runs on
// this one machine. Each X server is an Xvfb of the benchmark's own (stopped by pid).
//
//  - ours: the session tool (tests/integration/SessionPeer.cpp) twice: --send on a server
//    of 8192x4096 with a 1920x1080 screen, whose new virtual display the painter covers,
//    and --show on a receiving server of the stream's size, whose stream window the
//    grabber reads. H.264 at 1080p60, 1440p60 and 2160p30 (the painter draws 30 a second;
//    the session runs at its own rate), HEVC at 1080p60.
//  - theirs: ffmpeg x11grab of a screen of the same size with libx264 ultrafast and
//    zerolatency, MPEG-TS over TCP on loopback, ffplay with its low-delay flags on the
//    receiving server, for each H.264 size. HEVC is compared with their H.264 at 1080p60.
//
// Printed: p50 and p99 of the latency, the numbers shown per second, and our p50 over
// theirs. The goal: p50 below one frame (16.7 ms) at 1080p60 H.264, and below half of
// theirs. ORV_G2G_SECONDS (default 5) sets the measured time of each run, ORV_G2G_ONLY (a
// part of a name, "1440p") picks runs; the programs' logs go to $ORV_ARTIFACTS.

#include <netinet/in.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Percentile.h"
#include "base/Clock.h"
#include "support/DrivenProcess.h"
#include "support/OwnXServer.h"
#include "support/TestPattern.h"
#include "support/TestSupport.h"

// Last: Xlib's macros (Status, None) clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

using orv::bench::percentile;

using orv::test::DrivenProcess;
using orv::test::OwnXServer;

double now() { return orv::base::Clock::steady().now(); }
void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

constexpr int kBits = 16;
constexpr int kCells = kBits + 2;  // a white and a black cell frame the bits
constexpr int kBandHeight = 80;    // pixels of each of the two bands

struct Scenario {
  std::string name;
  std::string codec;  // "h264" or "hevc"
  int width;
  int height;
  int fps;  // the painter's rate
};

struct Result {
  std::vector<double> latencies;  // seconds
  double shownPerSecond = 0;
  int painted = 0;
  std::string error;
};

// An image in shared memory with the X server, attached; detached and freed when it goes.
class SharedImage {
 public:
  SharedImage(Display* d, int width, int height) : d_(d) {
    img_ = XShmCreateImage(d, DefaultVisual(d, DefaultScreen(d)), 24, ZPixmap, nullptr, &shm_,
                           static_cast<unsigned>(width), static_cast<unsigned>(height));
    shm_.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(img_->bytes_per_line) * static_cast<std::size_t>(height),
               IPC_CREAT | 0600);
    shm_.shmaddr = img_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    XShmAttach(d, &shm_);
    XSync(d, False);
    shmctl(shm_.shmid, IPC_RMID, nullptr);  // gone once both sides let go
  }
  ~SharedImage() {
    XShmDetach(d_, &shm_);
    XDestroyImage(img_);
    shmdt(shm_.shmaddr);
  }
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;
  XImage* get() const { return img_; }
  XImage* operator->() const { return img_; }

 private:
  Display* d_;
  XShmSegmentInfo shm_{};
  XImage* img_ = nullptr;
};

// ---- the painter -------------------------------------------------------------------------------

// A thread of the benchmark that records a time for each frame number it meets.
class NumberClock {
 public:
  virtual ~NumberClock() = default;
  void start() {
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  std::map<int, double> times() {
    std::lock_guard lock(mutex_);
    return times_;
  }

 protected:
  virtual void run() = 0;
  // The first time recorded for `number` stays unless `replace`.
  void record(int number, double t, bool replace) {
    std::lock_guard lock(mutex_);
    if (replace) {
      times_[number] = t;
    } else {
      times_.try_emplace(number, t);
    }
  }
  std::atomic<bool> running_{true};

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::map<int, double> times_;
};

class Painter final : public NumberClock {
 public:
  Painter(const std::string& display, int x, int y, int width, int height, int fps)
      : width_(width), height_(height), fps_(fps) {
    d_ = XOpenDisplay(display.c_str());
    if (d_ == nullptr) return;
    const int screen = DefaultScreen(d_);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    w_ = XCreateWindow(d_, RootWindow(d_, screen), x, y, static_cast<unsigned>(width),
                       static_cast<unsigned>(height), 0, 24, InputOutput, DefaultVisual(d_, screen),
                       CWOverrideRedirect, &a);
    XMapRaised(d_, w_);
    gc_ = XCreateGC(d_, w_, 0, nullptr);
    // The scrolling picture below the bands: one wide image, shown a few pixels further on
    // in each frame.
    const int below = height - 2 * kBandHeight;
    img_.emplace(d_, width + kTravel, below);
    orv::test::paintPattern(reinterpret_cast<std::uint8_t*>(img_.value()->data), img_.value()->bytes_per_line,
                            width + kTravel, below, 0);
  }
  ~Painter() {
    stop();
    if (d_ == nullptr) return;
    img_.reset();
    XFreeGC(d_, gc_);
    XDestroyWindow(d_, w_);
    XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

 private:
  static constexpr int kTravel = 512;

  void run() override {
    const unsigned long white = WhitePixel(d_, DefaultScreen(d_));
    const unsigned long black = BlackPixel(d_, DefaultScreen(d_));
    const int cell = width_ / kCells;
    double next = now();
    for (int frame = 0; running_; ++frame) {
      const int number = frame & 0xffff;
      XShmPutImage(d_, w_, gc_, img_->get(), (frame * 4) % kTravel, 0, 0, 2 * kBandHeight,
                   static_cast<unsigned>(width_), static_cast<unsigned>(height_ - 2 * kBandHeight), False);
      std::vector<XRectangle> on, off;
      for (int c = 0; c < kCells; ++c) {
        bool bit = c == 0 || (c <= kBits && ((number >> (kBits - c)) & 1) != 0);
        const auto x = static_cast<short>(c * cell);
        const auto w = static_cast<unsigned short>(c == kCells - 1 ? width_ - c * cell : cell);
        (bit ? on : off).push_back({x, 0, w, static_cast<unsigned short>(kBandHeight)});
        (bit ? off : on)
            .push_back({x, static_cast<short>(kBandHeight), w, static_cast<unsigned short>(kBandHeight)});
      }
      XSetForeground(d_, gc_, white);
      XFillRectangles(d_, w_, gc_, on.data(), static_cast<int>(on.size()));
      XSetForeground(d_, gc_, black);
      XFillRectangles(d_, w_, gc_, off.data(), static_cast<int>(off.size()));
      XSync(d_, False);
      record(number, now(), true);  // when each number was drawn
      next += 1.0 / fps_;
      const double wait = next - now();
      if (wait > 0) sleepFor(wait);
    }
  }

  Display* d_ = nullptr;
  Window w_ = 0;
  GC gc_{};
  std::optional<SharedImage> img_;
  const int width_, height_, fps_;
};

// ---- the grabber -------------------------------------------------------------------------------

class Grabber final : public NumberClock {
 public:
  Grabber(const std::string& display, int width) : width_(width) {
    d_ = XOpenDisplay(display.c_str());
    if (d_ == nullptr) return;
    img_.emplace(d_, width, 1);
  }
  ~Grabber() {
    stop();
    if (d_ == nullptr) return;
    img_.reset();
    XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

 private:
  // The cells of one row, light (true) or dark; none where a cell is neither.
  std::optional<std::vector<bool>> row(int y) {
    if (!XShmGetImage(d_, DefaultRootWindow(d_), img_->get(), 0, y, AllPlanes)) return std::nullopt;
    const int cell = width_ / kCells;
    std::vector<bool> out;
    for (int c = 0; c < kCells; ++c) {
      long sum = 0;
      int n = 0;
      for (int x = c * cell + cell / 4; x < c * cell + 3 * cell / 4; x += 2, ++n) {
        const auto* p =
            reinterpret_cast<const std::uint8_t*>(img_.value()->data) + static_cast<std::ptrdiff_t>(x) * 4;
        sum += p[0] + p[1] + p[2];
      }
      const long mean = n > 0 ? sum / (3 * n) : 0;
      if (mean > 80 && mean < 175) return std::nullopt;
      out.push_back(mean >= 175);
    }
    return out;
  }
  void run() override {
    int last = -1;
    while (running_) {
      const auto a = row(kBandHeight / 2);
      const auto b = a ? row(kBandHeight + kBandHeight / 2) : std::nullopt;
      const double t = now();
      if (a && b && a->front() && !a->back()) {
        bool whole = true;
        int number = 0;
        const std::vector<bool>& top = *a;
        for (std::size_t c = 0; c < top.size(); ++c) whole = whole && top[c] != (*b)[c];
        for (std::size_t c = 1; c + 1 < top.size(); ++c) number = number << 1 | (top[c] ? 1 : 0);
        if (whole && number != last) {
          last = number;
          record(number, t, false);  // when each number first appeared
        }
      }
      sleepFor(0.0005);
    }
  }

  Display* d_ = nullptr;
  std::optional<SharedImage> img_;
  const int width_;
};

// Paints on `sender` at the rectangle, grabs `receiver`, and measures for `seconds` once
// the first number arrived.
Result measure(const std::string& sender, int x, int y, const std::string& receiver, const Scenario& s,
               double seconds) {
  Result r;
  Painter painter(sender, x, y, s.width, s.height, s.fps);
  Grabber grabber(receiver, s.width);
  if (!painter.ok() || !grabber.ok()) {
    r.error = "cannot open the X servers";
    return r;
  }
  grabber.start();
  painter.start();
  const double until = now() + 15;
  while (grabber.times().empty() && now() < until) sleepFor(0.05);
  if (grabber.times().empty()) {
    r.error = "no number arrived on the receiver";
    return r;
  }
  sleepFor(1);  // warm-up: the encoder's first keyframe and the rates settle
  const auto firstPainted = painter.times();
  const int from = firstPainted.empty() ? 0 : firstPainted.rbegin()->first + 1;
  sleepFor(seconds);
  const auto paintedNow = painter.times();
  const int to = paintedNow.empty() ? 0 : paintedNow.rbegin()->first;
  sleepFor(0.5);  // the last ones arrive
  painter.stop();
  grabber.stop();
  const auto painted = painter.times();
  const auto seen = grabber.times();
  int shown = 0;
  for (int n = from; n <= to; ++n) {
    auto p = painted.find(n & 0xffff), g = seen.find(n & 0xffff);
    if (p == painted.end() || g == seen.end()) continue;
    ++shown;
    r.latencies.push_back(g->second - p->second);
  }
  r.painted = to - from + 1;
  r.shownPerSecond = shown / seconds;
  return r;
}

// ---- the servers and programs --------------------------------------------------------------------

// "h264-1080p60": a scenario's name in file names.
std::string slug(const Scenario& s) {
  std::string name = s.codec + "-" + s.name.substr(s.name.find(' ') + 1);
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

std::string screenOf(int w, int h) { return std::to_string(w) + "x" + std::to_string(h) + "x24"; }

// The sender's server: a large framebuffer with a 1920x1080 screen, room beside it for a
// virtual display (as scripts/test sets up its Xvfb).
std::unique_ptr<OwnXServer> senderServer() {
  auto server = std::make_unique<OwnXServer>("8192x4096x24",
                                             std::vector<std::string>{"+extension", "RANDR", "-noreset"});
  if (!server->ok()) return nullptr;
  const std::string d = server->name();
  auto xrandr = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"xrandr", "-d", d});
    return orv::test::runProgram(std::move(args)) == 0;
  };
  if (!xrandr({"--newmode", "1920x1080_g2g", "148.5", "1920", "2008", "2052", "2200", "1080", "1084", "1089",
               "1125", "+hsync", "+vsync"}) ||
      !xrandr({"--addmode", "screen", "1920x1080_g2g"}) ||
      !xrandr({"--output", "screen", "--mode", "1920x1080_g2g"}) || !xrandr({"--fb", "1920x1080"})) {
    return nullptr;
  }
  return server;
}

std::uint16_t freePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

std::map<std::string, std::string> toolEnvironment(const std::string& home, const std::string& display,
                                                   bool show) {
  return {{"HOME", home},
          {"XDG_CONFIG_HOME", home + "/.config"},
          {"XDG_DATA_HOME", home + "/.local/share"},
          {"DISPLAY", display},
          {"PULSE_SERVER", ""},  // no sound: the picture alone is measured
          {"QT_QPA_PLATFORM", show ? "xcb" : "offscreen"}};
}

Result ours(const Scenario& s, double seconds, const std::string& logs) {
  Result r;
  auto sender = senderServer();
  OwnXServer receiver(screenOf(s.width, s.height), {"-noreset"});
  if (!sender || !receiver.ok()) {
    r.error = "Xvfb does not start";
    return r;
  }
  orv::test::TempDir dir;
  if (orv::test::runProgram({ORV_SESSION_PEER, "--trust-each-other", (dir / "send").string(), "sender-1",
                             (dir / "show").string(), "receiver-1"}) != 0) {
    r.error = "no trust directories";
    return r;
  }
  DrivenProcess show({ORV_SESSION_PEER, "--show", "--trust", (dir / "show").string(), "--id", "receiver-1",
                      "--decoders", s.codec},
                     toolEnvironment((dir / "home-show").string(), receiver.name(), true),
                     logs + "/g2g-" + slug(s) + "-show.log");
  const auto listening = show.waitFor("listening ", 10);
  if (!listening) {
    r.error = "the receiver does not listen";
    return r;
  }
  DrivenProcess send(
      {ORV_SESSION_PEER, "--send", "--trust", (dir / "send").string(), "--id", "sender-1", "--peer-id",
       "receiver-1", "--connect", listening->second.substr(10), "--arrangement", "extended"},
      toolEnvironment((dir / "home-send").string(), sender->name(), false),
      logs + "/g2g-" + slug(s) + "-send.log");
  // Where the virtual display lies once it is arranged and shown.
  std::optional<std::string> display;
  for (std::size_t from = 0;;) {
    auto stats = show.waitFor("stats ", 15, from);
    if (!stats) {
      r.error = "no pictures on the receiver";
      return r;
    }
    from = stats->first + 1;
    if (stats->second != "stats 0") break;
  }
  for (const auto& line : send.lines()) {
    if (line.rfind("display ", 0) == 0) display = line;
  }
  std::istringstream in(display.value_or(""));
  std::string word;
  int x = 0, y = 0, w = 0, h = 0;
  if (!(in >> word >> x >> y >> w >> h) || w != s.width || h != s.height) {
    r.error = "the virtual display is not " + std::to_string(s.width) + "x" + std::to_string(s.height) +
              ": " + display.value_or("none");
    return r;
  }
  r = measure(sender->name(), x, y, receiver.name(), s, seconds);
  show.send("stop");
  show.wait(3);
  send.closeInput();
  send.wait(3);
  return r;
}

Result theirs(const Scenario& s, double seconds, const std::string& logs) {
  Result r;
  OwnXServer sender(screenOf(s.width, s.height), {"-noreset"});
  OwnXServer receiver(screenOf(s.width, s.height), {"-noreset"});
  if (!sender.ok() || !receiver.ok()) {
    r.error = "Xvfb does not start";
    return r;
  }
  const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
  const std::string port = std::to_string(freePort());
  DrivenProcess play({"ffplay",
                      "-hide_banner",
                      "-loglevel",
                      "error",
                      "-fflags",
                      "nobuffer",
                      "-flags",
                      "low_delay",
                      "-framedrop",
                      "-probesize",
                      "32",
                      "-analyzeduration",
                      "0",
                      "-sync",
                      "ext",
                      "-an",
                      "-noborder",
                      "-left",
                      "0",
                      "-top",
                      "0",
                      "-x",
                      std::to_string(s.width),
                      "-y",
                      std::to_string(s.height),
                      "-i",
                      "tcp://127.0.0.1:" + port + "?listen=1"},
                     {{"DISPLAY", receiver.name()}, {"SDL_AUDIODRIVER", "dummy"}},
                     logs + "/g2g-" + slug(s) + "-ffplay.log");
  sleepFor(0.5);
  DrivenProcess grab({"ffmpeg",
                      "-hide_banner",
                      "-loglevel",
                      "error",
                      "-f",
                      "x11grab",
                      "-draw_mouse",
                      "0",
                      "-framerate",
                      std::to_string(s.fps == 30 ? 30 : 60),
                      "-video_size",
                      size,
                      "-i",
                      sender.name() + ".0+0,0",
                      "-c:v",
                      "libx264",
                      "-preset",
                      "ultrafast",
                      "-tune",
                      "zerolatency",
                      "-pix_fmt",
                      "yuv420p",
                      "-flush_packets",
                      "1",
                      "-muxdelay",
                      "0",
                      "-f",
                      "mpegts",
                      "tcp://127.0.0.1:" + port},
                     {{"DISPLAY", sender.name()}}, logs + "/g2g-" + slug(s) + "-ffmpeg.log");
  r = measure(sender.name(), 0, 0, receiver.name(), s, seconds);
  return r;
}

void print(const char* who, const Scenario& s, const Result& r) {
  if (!r.error.empty()) {
    std::printf("%-6s %-14s  failed: %s\n", who, s.name.c_str(), r.error.c_str());
    return;
  }
  std::printf("%-6s %-14s  p50 %6.1f ms  p99 %6.1f ms  shown %5.1f/s of %d/s painted  (%zu samples)\n", who,
              s.name.c_str(), percentile(r.latencies, 0.5) * 1000, percentile(r.latencies, 0.99) * 1000,
              r.shownPerSecond, s.fps, r.latencies.size());
  std::fflush(stdout);
}

}  // namespace

int main() {
  const char* secondsVar = std::getenv("ORV_G2G_SECONDS");
  const double seconds = secondsVar ? std::max(1.0, std::atof(secondsVar)) : 5.0;
  const char* artifacts = std::getenv("ORV_ARTIFACTS");
  orv::test::TempDir scratch;
  const std::string logs = artifacts ? artifacts : scratch.path().string();

  const std::vector<Scenario> scenarios = {
      {"H.264 1080p60", "h264", 1920, 1080, 60},
      {"H.264 1440p60", "h264", 2560, 1440, 60},
      {"H.264 2160p30", "h264", 3840, 2160, 30},
      {"HEVC 1080p60", "hevc", 1920, 1080, 60},
  };
  std::printf("glass to glass, %.0f s per run; logs in %s\n", seconds, logs.c_str());
  const char* only = std::getenv("ORV_G2G_ONLY");
  std::map<std::string, double> theirP50;
  for (const auto& s : scenarios) {
    if (only != nullptr && s.name.find(only) == std::string::npos) continue;
    const Result mine = ours(s, seconds, logs);
    print("ours", s, mine);
    const Scenario reference = s.codec == "h264" ? s : scenarios.front();
    if (theirP50.count(reference.name) == 0) {
      const Result other = theirs(reference, seconds, logs);
      print("ffmpeg", reference, other);
      if (other.error.empty() && !other.latencies.empty())
        theirP50[reference.name] = percentile(other.latencies, 0.5);
    }
    if (mine.error.empty() && !mine.latencies.empty() && theirP50.count(reference.name) != 0) {
      const double p50 = percentile(mine.latencies, 0.5);
      std::printf(
          "       %-14s  ours over ffmpeg (%s): %.2f of their p50%s\n", s.name.c_str(),
          reference.name.c_str(), p50 / theirP50[reference.name],
          s.name == "H.264 1080p60"
              ? (p50 < 1 / 60.0 && p50 < theirP50[reference.name] / 2 ? "  (goal met)" : "  (goal missed)")
              : "");
    }
  }
  return 0;
}
