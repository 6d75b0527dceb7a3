#include "platform/linux/X11ScreenCapture.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

#include "base/Clock.h"
#include "base/ParallelRows.h"
#include "media/PixelConvert.h"
#include "platform/linux/X11Errors.h"
#include "platform/linux/internal/X11Handles.h"

namespace orv::platform::linux_ {
namespace {

using base::Errc;
using base::makeError;

// One connection per stream; its trap lives as long as it does and keeps the first
// error (after which the stream ends).
struct Connection {
  x11::DisplayPtr display;
  std::unique_ptr<XErrorTrap> trap;
  std::atomic<bool> lost = false;  // the server went away: every later call fails
  int damageEvent = 0;
  Window root = 0;

  ~Connection() { trap.reset(); }  // before the connection closes
};

// Opens a connection and checks what capture needs of it.
base::Result<std::unique_ptr<Connection>> connect(const std::string& name) {
  auto c = std::make_unique<Connection>();
  c->display = x11::openDisplay(name);
  if (!c->display) return makeError(Errc::unavailable, "cannot open X display \"" + name + "\"");
  Display* d = c->display.get();
  c->trap = std::make_unique<XErrorTrap>(d);
  // A broken connection marks the stream instead of ending the process.
  surviveConnectionLoss(d, [lost = &c->lost] { lost->store(true); });
  int major = 0, minor = 0, error = 0;
  Bool pixmaps = False;
  if (!XShmQueryVersion(d, &major, &minor, &pixmaps))
    return makeError(Errc::unavailable, "no MIT-SHM extension");
  if (!XDamageQueryExtension(d, &c->damageEvent, &error))
    return makeError(Errc::unavailable, "no DAMAGE extension");
  int fixesEvent = 0;
  if (!XFixesQueryExtension(d, &fixesEvent, &error))
    return makeError(Errc::unavailable, "no XFIXES extension");
  int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  // The converter reads 32-bit little-endian BGRX.
  if (DefaultDepth(d, screen) != 24 || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 ||
      visual->blue_mask != 0xff || ImageByteOrder(d) != LSBFirst) {
    return makeError(Errc::unsupported, "the X screen is not 24-bit TrueColor BGRX");
  }
  c->root = RootWindow(d, screen);
  return c;
}

base::Result<PixelRect> rootRect(Display* d, Window root) {
  Window unusedRoot = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (!XGetGeometry(d, root, &unusedRoot, &x, &y, &w, &h, &border, &depth)) {
    return makeError(Errc::failed, "cannot read the root window's size");
  }
  return PixelRect{0, 0, static_cast<int>(w), static_cast<int>(h)};
}

bool inside(const PixelRect& r, const PixelRect& outer) {
  return r.width > 0 && r.height > 0 && r.x >= outer.x && r.y >= outer.y &&
         r.x + r.width <= outer.x + outer.width && r.y + r.height <= outer.y + outer.height;
}

constexpr const char* kOutside = "the area lies outside the desktop";

class X11CaptureStream final : public CaptureStream {
 public:
  X11CaptureStream(std::unique_ptr<Connection> connection, const CaptureConfig& config,
                   CaptureCallbacks callbacks)
      : c_(std::move(connection)),
        config_(config),
        callbacks_(std::move(callbacks)),
        pool_(media::FramePool::create(config.source.width, config.source.height, config.format,
                                       config.queueDepth)),
        bands_(base::ParallelRows::forPicture(config.source.width, config.source.height)) {}

  ~X11CaptureStream() override {
    stop();
    if (wake_ >= 0) close(wake_);
  }

  base::Result<void> setUp() {
    Display* d = c_->display.get();
    auto root = rootRect(d, c_->root);
    if (!root.ok()) return root.error();
    if (!inside(config_.source, *root)) return makeError(Errc::invalidInput, kOutside);
    if (config_.fps <= 0 || config_.queueDepth == 0)
      return makeError(Errc::invalidInput, "bad frame rate or depth");
    int screen = DefaultScreen(d);
    image_.reset(XShmCreateImage(d, DefaultVisual(d, screen), 24, ZPixmap, nullptr, nullptr,
                                 static_cast<unsigned>(config_.source.width),
                                 static_cast<unsigned>(config_.source.height)));
    if (!image_ || image_->bits_per_pixel != 32) return makeError(Errc::failed, "XShmCreateImage failed");
    auto segment = x11::ShmSegment::create(static_cast<std::size_t>(image_->bytes_per_line) *
                                           static_cast<std::size_t>(image_->height));
    if (!segment.ok()) return segment.error();
    shm_ = std::move(*segment);
    image_->data = shm_.data();
    image_->obdata = reinterpret_cast<char*>(shm_.info());
    if (auto attached = shm_.attach(d); !attached.ok()) {
      return makeError(Errc::unavailable, attached.error().text);
    }
    damage_ = x11::DamageHandle(d, XDamageCreate(d, c_->root, XDamageReportNonEmpty));
    parts_ = x11::RegionHandle(d, XFixesCreateRegion(d, nullptr, 0));
    if (c_->trap->sync() != 0) return makeError(Errc::failed, "XDamageCreate failed");
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return makeError(Errc::failed, "eventfd failed");
    thread_ = std::thread([this] { run(); });
    return {};
  }

  void stop() override {
    if (stopping_.exchange(true)) return;
    wake();
    if (thread_.joinable()) thread_.join();
  }

  base::Result<void> retarget(const PixelRect& source) override {
    if (source.width != config_.source.width || source.height != config_.source.height) {
      return makeError(Errc::invalidInput, "a capture moves only to an area of its own size");
    }
    if (stopping_) return makeError(Errc::failed, "the capture has stopped");
    {
      std::lock_guard lock(mutex_);
      nextSource_ = source;
    }
    wake();
    return {};
  }

 private:
  void wake() {
    if (wake_ < 0) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wake_, &one, sizeof one);
  }

  // A move asked for by retarget(), checked against the desktop as it is now. Capture
  // thread.
  base::Result<bool> takeMove() {
    std::optional<PixelRect> next;
    {
      std::lock_guard lock(mutex_);
      next = std::exchange(nextSource_, std::nullopt);
    }
    if (!next || *next == config_.source) return false;
    auto root = rootRect(c_->display.get(), c_->root);
    if (!root.ok()) return root.error();
    if (!inside(*next, *root)) return makeError(Errc::invalidInput, kOutside);
    config_.source = *next;
    return true;
  }

  // Takes the damage reported so far and says whether any of it lies in our rectangle.
  bool takeDamage() {
    Display* d = c_->display.get();
    bool any = false;
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == c_->damageEvent + XDamageNotify) any = true;
    }
    if (!any) return false;
    XDamageSubtract(d, damage_.get(), None, parts_.get());
    int count = 0;
    x11::XFreePtr<XRectangle> rects(XFixesFetchRegion(d, parts_.get(), &count));
    const PixelRect& r = config_.source;
    bool hit = false;
    for (int i = 0; i < count && !hit; ++i) {
      const XRectangle& a = rects.get()[i];
      hit = a.x < r.x + r.width && a.x + a.width > r.x && a.y < r.y + r.height && a.y + a.height > r.y;
    }
    return hit;
  }

  // One grab into a pooled frame; false when the pool is empty (try again shortly).
  base::Result<bool> grab() {
    media::FramePtr frame = pool_->acquire();
    if (!frame) return false;
    Display* d = c_->display.get();
    // The moment the picture is taken: the latency of a frame counts its grab too.
    frame->timestamp = base::Clock::steady().now();
    if (!XShmGetImage(d, c_->root, image_.get(), config_.source.x, config_.source.y, AllPlanes) ||
        c_->trap->errorCode() != 0) {
      return makeError(Errc::unavailable, "the display's area can no longer be captured");
    }
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(image_->data);
    bands_.run(frame->height, [&](int first, int count) {
      media::convertBgrx(pixels, image_->bytes_per_line, *frame, first, count);
    });
    if (callbacks_.onFrame) callbacks_.onFrame(std::move(frame));
    return true;
  }

  void run() {
    Display* d = c_->display.get();
    const double fps = config_.fps;
    // A little credit carried over lets a change that comes a bit early be taken at once
    // (content at the same rate as the cap would otherwise lose frames to jitter), while
    // over any second there are at most about fps grabs.
    constexpr double kMaxCredit = 1.25;   // frames
    constexpr double kPoolRetry = 0.002;  // seconds, while every frame is out
    base::Clock& clock = base::Clock::steady();
    bool dirty = true;  // the first picture comes at once
    double credit = kMaxCredit;
    double last = clock.now();
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_, POLLIN, 0}};
    while (!stopping_) {
      std::uint64_t drained = 0;
      [[maybe_unused]] auto n = read(wake_, &drained, sizeof drained);
      auto moved = takeMove();
      if (!moved.ok()) return fail(moved.error().text);
      // A moved area is taken at once, whatever the credit: it is the first picture there.
      if (*moved) {
        dirty = true;
        credit = std::max(credit, 1.0);
      }
      if (takeDamage()) dirty = true;
      if (c_->lost) return fail("the connection to the X server was lost");
      double t = clock.now();
      credit = std::min(kMaxCredit, credit + (t - last) * fps);
      last = t;
      double wait = -1;
      if (dirty) {
        if (credit >= 1) {
          auto grabbed = grab();
          if (!grabbed.ok()) return fail(grabbed.error().text);
          if (*grabbed) {
            dirty = false;
            credit -= 1;
          } else {
            wait = kPoolRetry;
          }
        } else {
          wait = (1 - credit) / fps;
        }
      }
      XFlush(d);
      if (XPending(d) > 0) continue;
      int timeout = wait < 0 ? -1 : static_cast<int>(std::ceil(wait * 1000));
      fds[0].revents = fds[1].revents = 0;
      if (poll(fds, 2, timeout) < 0 && errno != EINTR) return fail("poll failed");
      if (fds[0].revents & (POLLERR | POLLHUP)) return fail("the connection to the X server was lost");
    }
  }

  void fail(const std::string& why) {
    if (!stopping_ && callbacks_.onStopped) callbacks_.onStopped(makeError(Errc::unavailable, why));
  }

  // Declared in the order they must go in reverse: the server-side resources before the
  // connection, the attachment (in the segment) after the image that points into it.
  std::unique_ptr<Connection> c_;
  CaptureConfig config_;  // source: capture thread only, once the thread runs
  CaptureCallbacks callbacks_;
  std::shared_ptr<media::FramePool> pool_;
  base::ParallelRows bands_;  // the conversion's helper threads
  x11::ShmSegment shm_;
  x11::ShmImagePtr image_;
  x11::DamageHandle damage_;
  x11::RegionHandle parts_;
  int wake_ = -1;
  std::mutex mutex_;
  std::optional<PixelRect> nextSource_;  // under mutex_
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

}  // namespace

base::Result<std::shared_ptr<X11ScreenCapture>> X11ScreenCapture::probe(const std::string& displayName) {
  auto c = connect(displayName);
  if (!c.ok()) return c.error();
  return std::make_shared<X11ScreenCapture>(displayName);
}

X11ScreenCapture::X11ScreenCapture(std::string displayName) : displayName_(std::move(displayName)) {}

base::Result<PixelRect> X11ScreenCapture::desktop() const {
  auto c = connect(displayName_);
  if (!c.ok()) return c.error();
  return rootRect((*c)->display.get(), (*c)->root);
}

base::Result<std::unique_ptr<CaptureStream>> X11ScreenCapture::start(const CaptureConfig& config,
                                                                     CaptureCallbacks callbacks) {
  auto c = connect(displayName_);
  if (!c.ok()) return c.error();
  auto stream = std::make_unique<X11CaptureStream>(std::move(*c), config, std::move(callbacks));
  if (auto st = stream->setUp(); !st.ok()) return st.error();
  return std::unique_ptr<CaptureStream>(std::move(stream));
}

}  // namespace orv::platform::linux_
