#pragma once
// The sending hot path as the capture benchmark measures it, shared with the session
// benchmark so that both measure the same way in one run: the painter (a child process
// that scrolls a test picture over a window), the capture -> encoder pipeline with the
// sending session's flow control, and the percentiles.

#include <spawn.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "Percentile.h"
#include "base/Clock.h"
#include "base/SerialQueue.h"
#include "platform/linux/FfmpegVideoCompression.h"
#include "platform/linux/X11ScreenCapture.h"
#include "stream/sender/VideoEncoder.h"
#include "support/TestPattern.h"

// Last: Xlib's macros (Status, None) clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

extern char** environ;

namespace orv::bench {

using media::FramePtr;
using stream::VideoEncoder;

struct Size {
  const char* name;
  int width;
  int height;
};

inline double now() { return orv::base::Clock::steady().now(); }

inline double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline pid_t spawn(std::vector<std::string> args, posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

inline void stopChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// ---- the painter: a child process that scrolls a test picture over a window ----------

// The picture at (x, y) of the screen, width x height, scrolled 4 pixels per frame at fps
// frames a second (0: as fast as the server takes it).
inline int paint(int x, int y, int width, int height, int fps) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return 1;
  int screen = DefaultScreen(d);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  Window w = XCreateWindow(d, RootWindow(d, screen), x, y, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 0, 24, InputOutput, DefaultVisual(d, screen),
                           CWOverrideRedirect, &attrs);
  XMapRaised(d, w);
  GC gc = XCreateGC(d, w, 0, nullptr);
  // One wide picture; each frame shows it a few pixels further on.
  constexpr int kTravel = 512;
  XShmSegmentInfo shm{};
  XImage* img = XShmCreateImage(d, DefaultVisual(d, screen), 24, ZPixmap, nullptr, &shm,
                                static_cast<unsigned>(width + kTravel), static_cast<unsigned>(height));
  shm.shmid =
      shmget(IPC_PRIVATE, static_cast<std::size_t>(img->bytes_per_line) * static_cast<std::size_t>(height),
             IPC_CREAT | 0600);
  shm.shmaddr = img->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  XShmAttach(d, &shm);
  XSync(d, False);
  shmctl(shm.shmid, IPC_RMID, nullptr);
  orv::test::paintPattern(reinterpret_cast<std::uint8_t*>(img->data), img->bytes_per_line, width + kTravel,
                          height, 0);
  double next = now();
  for (int frame = 0;; ++frame) {
    XShmPutImage(d, w, gc, img, (frame * 4) % kTravel, 0, 0, 0, static_cast<unsigned>(width),
                 static_cast<unsigned>(height), False);
    XSync(d, False);
    if (fps > 0) {
      next += 1.0 / fps;
      double wait = next - now();
      if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
  }
}

// The painter process: this benchmark program run again with --paint (see paintMain).
class Painter {
 public:
  Painter(const Size& size, int fps, int x = 0, int y = 0) {
    pid_ = spawn({"/proc/self/exe", "--paint", std::to_string(x), std::to_string(y),
                  std::to_string(size.width), std::to_string(size.height), std::to_string(fps)});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // mapped and painting
  }
  ~Painter() { stopChild(pid_); }

 private:
  pid_t pid_;
};

// ---- our pipeline -------------------------------------------------------------------

struct PipelineResult {
  std::vector<double> latencies;  // seconds, grab to packet
  int packets = 0;
  double seconds = 0;
  double cpuSeconds = 0;
  std::string encoder;
  std::string error;
};

// Capture at 60 fps (or captureFps) -> encoder, as the sending session does it, measured
// for `seconds` after half a second of warm-up.
inline PipelineResult runPipeline(const Size& size, orv::model::VideoCodec codec, int captureFps,
                                  double seconds) {
  PipelineResult result;
  static auto compression = std::make_shared<orv::platform::linux_::FfmpegVideoCompression>();
  // The sending session's settings on a wired link: 0.16 bit per pixel and frame at 60 fps.
  VideoEncoder::Params p;
  p.width = size.width;
  p.height = size.height;
  p.fps = 60;
  p.codec = codec;
  p.bitrate =
      std::min<std::int64_t>(static_cast<std::int64_t>(size.width) * size.height * 60 * 16 / 100, 150000000);
  auto encoder = VideoEncoder::create(p, compression);
  if (!encoder) {
    result.error = "no encoder";
    return result;
  }
  result.encoder = encoder->encoderName();

  // The sending session's flow control, on a serial queue as there: at most 2 frames
  // between capture and packet, beyond that only the newest frame waits.
  constexpr std::size_t kMaxOutstanding = 2;
  orv::base::SerialQueue q("bench.source");
  std::deque<double> inFlight;  // grab times of the frames at the encoder, in order (on q)
  FramePtr waiting;
  bool measuring = false, running = true;
  auto submit = [&](FramePtr frame) {  // on q
    inFlight.push_back(frame->timestamp);
    encoder->encode(std::move(frame));
  };
  encoder->onPacket = [&](std::optional<orv::model::VideoPacket> packet) {
    double t = now();
    bool ok = packet.has_value();
    q.async([&, t, ok] {
      double grabbed = inFlight.front();
      inFlight.pop_front();
      if (ok && measuring) {
        result.latencies.push_back(t - grabbed);
        ++result.packets;
      }
      if (waiting && running) submit(std::move(waiting));
    });
  };

  orv::platform::linux_::X11ScreenCapture capture("");
  orv::platform::CaptureConfig config({0, 0, size.width, size.height}, encoder->inputFormat());
  config.fps = captureFps;
  orv::platform::CaptureCallbacks callbacks;
  callbacks.onFrame = [&](FramePtr frame) {
    q.async([&, frame = std::move(frame)]() mutable {
      if (!running) return;
      if (inFlight.size() < kMaxOutstanding) {
        submit(std::move(frame));
      } else {
        waiting = std::move(frame);  // an older waiting frame is dropped
      }
    });
  };
  auto stream = capture.start(config, std::move(callbacks));
  if (!stream.ok()) {
    result.error = stream.error().text;
    return result;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // warm-up: first keyframe, caches
  double cpu0 = cpuSeconds(RUSAGE_SELF), t0 = now();
  q.sync([&] { measuring = true; });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  q.sync([&] { measuring = false; });
  result.seconds = now() - t0;
  result.cpuSeconds = cpuSeconds(RUSAGE_SELF) - cpu0;
  (*stream)->stop();
  q.sync([&] {
    running = false;
    waiting.reset();
    encoder->invalidate();  // the outputs it completes post to q, behind this task
  });
  q.sync([] {});
  return result;
}

// The painter's main: `program --paint x y width height fps`. True when argv asked for it.
inline bool paintMain(int argc, char** argv, int& status) {
  if (argc != 7 || std::string(argv[1]) != "--paint") return false;
  status = paint(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                 std::atoi(argv[6]));
  return true;
}

}  // namespace orv::bench
