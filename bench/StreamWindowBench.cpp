// The receiving hot path, measured on an X server: from a decoded picture offered to the
// view's mailbox (on a thread of its own, as the decoder does) to the moment a second X
// client sees it on the screen with XGetImage, for each picture path this machine can run
// (OpenGL, backing store) and each size (1080p and 2160p, each on a screen of its size).
//
//  - latency: pictures offered at 60 per second; p50 and p99 of offer-to-visible, and of
//    the draw's own time on the main thread (convert or upload, and the hand-over to X).
//  - sustained: pictures offered as fast as they are drawn, for 3 s: pictures drawn per
//    second with the draws paced to the screen's refresh (the program's setting) and
//    unpaced (what the path could do).
//  - CPU parts of the path without OpenGL: the conversion of one picture on one thread and
//    in the window's bands, and the scaling of a 2160p picture to 1080p.
//
// Each size runs in a child process with an Xvfb of its own (stopped by pid), since a Qt
// application stays on the display it started on.

#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Percentile.h"
#include "base/Clock.h"
#include "base/ParallelRows.h"
#include "base/qt/QtMainQueue.h"
#include "media/PixelConvert.h"
#include "media/YuvToRgb.h"
#include "platform/Facilities.h"
#include "stream/receiver/VideoView.h"
#include "stream/receiver/qt/QtStreamWindow.h"
#include "stream/receiver/qt/internal/PictureConverter.h"
#include "support/OwnXServer.h"
#include "support/TestPattern.h"

// Last: Xlib's macros (Status, None) clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using orv::base::Clock;
using orv::bench::percentile;
using orv::media::FramePtr;
using orv::media::PixelFormat;
using orv::stream::PicturePath;

constexpr int kMarker = 16;           // side of the marker square in the picture's bottom right corner
constexpr int kPictures = 8;          // distinct pictures, offered in turn
constexpr int kLatencySamples = 240;  // four seconds at 60 per second

double now() { return Clock::steady().now(); }

// Marker colours, far apart so that scaling and conversion cannot confuse them.
std::uint32_t markerColour(int i) {
  static const std::uint32_t colours[kPictures] = {0xF01010, 0x10F010, 0x1010F0, 0xF0F010,
                                                   0x10F0F0, 0xF010F0, 0xF0F0F0, 0x808010};
  return colours[i % kPictures];
}

bool matches(unsigned long pixel, std::uint32_t colour) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((pixel >> shift) & 0xff), b = static_cast<int>((colour >> shift) & 0xff);
    if (std::abs(a - b) > 40) return false;
  }
  return true;
}

std::vector<FramePtr> makePictures(int w, int h, PixelFormat format) {
  std::vector<FramePtr> out;
  std::vector<std::uint8_t> bgrx = orv::test::patternImage(w, h, 0);
  for (int i = 0; i < kPictures; ++i) {
    orv::test::paintPattern(bgrx.data(), w * 4, w, h, i);
    for (int y = h - kMarker; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(bgrx.data() + static_cast<std::ptrdiff_t>(y) * w * 4);
      std::fill(row + w - kMarker, row + w, markerColour(i));
    }
    auto frame = orv::media::makeFrame(w, h, format);
    orv::media::convertBgrx(bgrx.data(), w * 4, *frame);
    out.push_back(frame);
  }
  return out;
}

// Watches one pixel of the marker from a connection of its own.
class Poller {
 public:
  Poller(const std::string& display, int x, int y) : d_(XOpenDisplay(display.c_str())), x_(x), y_(y) {}
  ~Poller() {
    if (d_) XCloseDisplay(d_);
  }
  // Spins until the marker shows `colour`; the time it did, or a negative number after 2 s.
  double waitFor(std::uint32_t colour) {
    const double deadline = now() + 2;
    while (now() < deadline) {
      XImage* img = XGetImage(d_, DefaultRootWindow(d_), x_, y_, 1, 1, AllPlanes, ZPixmap);
      if (img) {
        const unsigned long p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        if (matches(p, colour)) return now();
      }
    }
    return -1;
  }

 private:
  Display* d_;
  int x_, y_;
};

// Runs the Qt event loop until `done`.
void spin(const std::atomic<bool>& done) {
  while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

struct Result {
  std::vector<double> latency, drawTime;
  int lost = 0;
};

Result measureLatency(orv::stream::QtStreamWindow& window, orv::media::PictureMailbox& box,
                      const std::vector<FramePtr>& pictures, const std::string& display, int w, int h) {
  Result r;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    Poller poller(display, w - kMarker / 2, h - kMarker / 2);
    double next = now();
    for (int i = 0; i < kLatencySamples + 10; ++i) {
      const int k = i % kPictures;
      while (now() < next) std::this_thread::yield();
      next += 1.0 / 60;
      const double offered = now();
      box.offer(pictures[static_cast<std::size_t>(k)]);
      const double seen = poller.waitFor(markerColour(k));
      if (i < 10) continue;  // warm-up: the first pictures allocate textures and buffers
      if (seen < 0) {
        ++r.lost;
      } else {
        r.latency.push_back(seen - offered);
        r.drawTime.push_back(window.lastDrawSeconds());
      }
    }
    done = true;
  });
  spin(done);
  producer.join();
  return r;
}

double measureSustained(orv::stream::QtStreamWindow& window, orv::media::PictureMailbox& box,
                        const std::vector<FramePtr>& pictures) {
  std::atomic<bool> done{false};
  const std::uint64_t before = window.picturesDrawn();
  const double start = now();
  std::thread producer([&] {
    int i = 0;
    while (now() < start + 3) {
      box.offer(pictures[static_cast<std::size_t>(i++ % kPictures)]);
      std::this_thread::sleep_for(std::chrono::microseconds(500));  // a decoder faster than any screen
    }
    done = true;
  });
  spin(done);
  producer.join();
  return static_cast<double>(window.picturesDrawn() - before) / (now() - start);
}

void runPath(PicturePath path, const std::string& display, int w, int h) {
  for (PixelFormat format : {PixelFormat::i420, PixelFormat::i010}) {
    const auto pictures = makePictures(w, h, format);
    for (double interval : {-1.0, 0.0}) {
      auto box = std::make_shared<orv::media::PictureMailbox>();
      auto view = std::make_shared<orv::stream::VideoView>(box);
      orv::stream::QtStreamWindowOptions options;
      options.path = path;
      options.drawInterval = interval;
      orv::stream::QtStreamWindow window(view, options);
      if (window.path() != path) {
        std::printf("%-13s %dx%d: not available here (%s)\n",
                    path == PicturePath::openGL ? "opengl" : "backingstore", w, h,
                    window.pathDescription().c_str());
        return;
      }
      window.present();
      const double settled = now() + 0.5;
      while (now() < settled) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      const char* name = path == PicturePath::openGL ? "opengl" : "backingstore";
      if (interval < 0) {
        Result r = measureLatency(window, *box, pictures, display, w, h);
        std::printf(
            "%-13s %dx%d %s  offer->visible p50 %6.2f ms  p99 %6.2f ms   draw p50 %6.2f ms  p99 %6.2f ms  "
            "(%zu samples, %d lost)\n",
            name, w, h, orv::media::pixelFormatName(format), 1000 * percentile(r.latency, 0.5),
            1000 * percentile(r.latency, 0.99), 1000 * percentile(r.drawTime, 0.5),
            1000 * percentile(r.drawTime, 0.99), r.latency.size(), r.lost);
        std::printf("%-13s %dx%d %s  sustained, paced to the refresh: %5.1f pictures/s\n", name, w, h,
                    orv::media::pixelFormatName(format), measureSustained(window, *box, pictures));
      } else {
        std::printf("%-13s %dx%d %s  sustained, unpaced:              %5.1f pictures/s\n", name, w, h,
                    orv::media::pixelFormatName(format), measureSustained(window, *box, pictures));
      }
      std::fflush(stdout);
    }
  }
}

void cpuParts() {
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    for (PixelFormat format : {PixelFormat::i420, PixelFormat::i010}) {
      auto picture = makePictures(w, h, format)[0];
      std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
      orv::base::ParallelRows rows(orv::base::ParallelRows::forPicture(w, h));
      std::vector<double> one, bands;
      for (int i = 0; i < 40; ++i) {
        double t = now();
        orv::media::convertToBgrx(*picture, out.data(), w * 4, 0, h);
        one.push_back(now() - t);
        t = now();
        rows.run(h, [&](int first, int count) {
          orv::media::convertToBgrx(*picture, out.data(), w * 4, first, count);
        });
        bands.push_back(now() - t);
      }
      std::printf("convert %dx%d %s to BGRX: one thread p50 %5.2f ms, %d threads p50 %5.2f ms\n", w, h,
                  orv::media::pixelFormatName(format), 1000 * percentile(one, 0.5), rows.threads(),
                  1000 * percentile(bands, 0.5));
    }
  }
  auto big = makePictures(3840, 2160, PixelFormat::i420)[0];
  std::vector<double> scale;
  orv::stream::internal::PictureConverter conv;
  for (int i = 0; i < 20; ++i) {
    const double t = now();
    conv.setPicture(big, 1920, 1080);
    scale.push_back(now() - t);
  }
  std::printf("scale 3840x2160 i420 to 1920x1080 (libyuv, bilinear): p50 %5.2f ms\n",
              1000 * percentile(scale, 0.5));
}

int child(int w, int h) {
  orv::test::OwnXServer server(std::to_string(w) + "x" + std::to_string(h) + "x24", {"-noreset"});
  if (!server.ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  ::setenv("DISPLAY", server.name().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  int argc = 1;
  char arg0[] = "bench";
  char* argv[] = {arg0, nullptr};
  {
    QGuiApplication app(argc, argv);
    orv::base::QtMainQueue queue;
    orv::base::Queue::setMain(&queue);
    runPath(PicturePath::openGL, server.name(), w, h);
    runPath(PicturePath::backingStore, server.name(), w, h);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return child(std::atoi(argv[2]), std::atoi(argv[3]));
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    static char dir[] = "/tmp/orv-bench-XXXXXX";
    if (mkdtemp(dir)) ::setenv("XDG_RUNTIME_DIR", dir, 1);
  }
  std::printf("mailbox to pixels on the X server (XGetImage sees the picture's marker)\n");
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/proc/self/exe", argv[0], "--child", std::to_string(w).c_str(), std::to_string(h).c_str(),
            nullptr);
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  cpuParts();
  return 0;
}
