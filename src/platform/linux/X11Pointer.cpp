/*
 * Reads and moves an X server's pointer and turns its cursor image into straight RGBA. open()
 * checks for XFIXES and subscribes to cursor changes before it hands out an object. Later calls
 * share one connection, its event queue and the serial, so each does its Xlib work under one
 * mutex; pixels and points are mapped through the layout outside that lock.
 */
#include "platform/linux/X11Pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cmath>
#include <mutex>

#include "platform/DisplaySnapshot.h"
#include "platform/linux/internal/X11Connection.h"

namespace orv::platform::linux_ {

struct X11Pointer::Impl {
  // `dpy` reads the member because `c` is already moved from, so `connection` must stay declared
  // before `dpy`.
  Impl(std::unique_ptr<internal::X11Connection> c, std::shared_ptr<DisplaySystem> displays)
      : connection(std::move(c)), dpy(connection->get()), layout(std::move(displays)) {}
  bool lost() const { return connection->lost(); }

  // Reads the cursor change notices that have arrived, without waiting or asking.
  void takeNotices() {
    // Neither flushes nor blocks. The caller holds the mutex; after a loss the serial keeps its
    // last value.
    while (!lost() && XEventsQueued(dpy, QueuedAfterReading) > 0) {
      XEvent event;
      XNextEvent(dpy, &event);
      if (event.type == fixesEvent + XFixesCursorNotify) ++serial;
    }
  }

  std::unique_ptr<internal::X11Connection> connection;
  Display* dpy;
  DisplaySnapshot layout;
  std::mutex mutex;  // guards the connection and everything below
  Window root = 0;
  int fixesEvent = 0;
  std::uint64_t serial = 1;
};

base::Result<std::shared_ptr<X11Pointer>> X11Pointer::open(const std::string& displayName,
                                                           std::shared_ptr<DisplaySystem> displays) {
  auto connection = internal::X11Connection::open(displayName);
  if (!connection.ok()) return connection.error();
  auto impl = std::make_unique<Impl>(std::move(*connection), std::move(displays));
  int error = 0, major = 0, minor = 0;
  if (!XFixesQueryExtension(impl->dpy, &impl->fixesEvent, &error) ||
      !XFixesQueryVersion(impl->dpy, &major, &minor) || major < 2) {
    return base::makeError(base::Errc::unsupported, "the X server has no XFIXES 2");
  }
  impl->root = DefaultRootWindow(impl->dpy);
  XFixesSelectCursorInput(impl->dpy, impl->root, XFixesDisplayCursorNotifyMask);
  // takeNotices() never flushes, so without this the selection could sit in Xlib's buffer while a
  // caller polls imageSerial() and sees no change.
  XSync(impl->dpy, False);
  return std::make_shared<X11Pointer>(std::move(impl));
}

X11Pointer::X11Pointer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Pointer::~X11Pointer() = default;

std::optional<Point> X11Pointer::location() {
  int x = 0, y = 0;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->lost()) return std::nullopt;
    Window rootReturn = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(impl_->dpy, impl_->root, &rootReturn, &child, &x, &y, &wx, &wy, &mask) ||
        impl_->lost()) {
      return std::nullopt;  // on another screen of the server, or the server went
    }
  }
  return pointOfPixel(impl_->layout.displays(), x, y);
}

std::uint64_t X11Pointer::imageSerial() {
  std::lock_guard lock(impl_->mutex);
  impl_->takeNotices();
  return impl_->serial;
}

// Read imageSerial() before this call: a change during the fetch then shows as a newer serial and
// leads to another fetch, not a stale image. An empty or oversized cursor gives nullopt.
std::optional<PointerImage> X11Pointer::image() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->lost()) return std::nullopt;
  impl_->takeNotices();  // this image is at least as new as the notices so far
  XFixesCursorImage* cursor = XFixesGetCursorImage(impl_->dpy);
  if (cursor == nullptr) return std::nullopt;
  std::optional<PointerImage> out;
  if (cursor->width > 0 && cursor->height > 0 && cursor->width <= media::kMaxPointerImageSide &&
      cursor->height <= media::kMaxPointerImageSide) {
    PointerImage p;
    p.image.width = cursor->width;
    p.image.height = cursor->height;
    p.hotX = cursor->xhot;
    p.hotY = cursor->yhot;
    const std::size_t n = static_cast<std::size_t>(cursor->width) * cursor->height;
    p.image.pixels.resize(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
      // One premultiplied ARGB value in an unsigned long (64 bits on x86_64).
      const auto argb = static_cast<std::uint32_t>(cursor->pixels[i]);
      const std::uint32_t a = argb >> 24;
      std::uint8_t* px = &p.image.pixels[i * 4];
      // No colour can be recovered here, and straight() would divide by zero.
      if (a == 0) {
        px[0] = px[1] = px[2] = px[3] = 0;
        continue;
      }
      // Undoes the premultiplication, rounded to nearest: c = 64 at a = 128 gives (16320 + 64) /
      // 128 = 128. The cap stops a colour larger than its alpha from wrapping in the cast.
      auto straight = [a](std::uint32_t c) {
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
      };
      px[0] = straight((argb >> 16) & 0xFF);
      px[1] = straight((argb >> 8) & 0xFF);
      px[2] = straight(argb & 0xFF);
      px[3] = static_cast<std::uint8_t>(a);
    }
    out = std::move(p);
  }
  XFree(cursor);
  return out;
}

base::Result<void> X11Pointer::warp(Point to) {
  auto pixel = pixelOfPoint(impl_->layout.displays(), to);
  if (!pixel) return base::makeError(base::Errc::unavailable, "no display to put the pointer on");
  std::lock_guard lock(impl_->mutex);
  if (impl_->lost()) return base::makeError(base::Errc::unavailable, "the X server has gone");
  // floor() picks the pixel that contains the point, also below zero: -0.5 becomes -1, where the
  // cast alone gives 0. No reply is awaited, so the flush below is what sends the request.
  XWarpPointer(impl_->dpy, None, impl_->root, 0, 0, 0, 0, static_cast<int>(std::floor(pixel->x)),
               static_cast<int>(std::floor(pixel->y)));
  XFlush(impl_->dpy);
  return {};
}

}  // namespace orv::platform::linux_
