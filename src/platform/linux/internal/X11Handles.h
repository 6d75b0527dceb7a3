#pragma once
// RAII holders for the X11 handles of the linux backend, one alias per resource type, so
// that each is released on every path from the line that obtained it.
//
// Connections and the loss of the server: a connection registered with
// surviveConnectionLoss() (X11Errors.h) must not be touched once it was lost, not even to
// close it. DisplayPtr closes a connection only when it was not lost, and the holders of
// server-side resources (damage, regions, a shared-memory attachment) free them only
// while their connection lives; client-side memory is always freed. A holder of a
// server-side resource must go before the DisplayPtr of its connection.

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "base/Result.h"
#include "platform/linux/X11Errors.h"

// Last: Xlib's macros (Status, None, Bool) clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

namespace orv::platform::linux_::x11 {

// A connection to an X server.
struct CloseDisplay {
  void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, CloseDisplay>;

// Connects to `name` (empty: $DISPLAY); null when no server answers.
DisplayPtr openDisplay(const std::string& name);

// Memory that Xlib hands out to be given back with XFree: atom names, the rectangles of a
// fetched region, a monitor from XRRAllocateMonitor, the list of XRRGetMonitors.
struct XFreeDeleter {
  void operator()(void* p) const {
    if (p != nullptr) XFree(p);
  }
};
template <class T>
using XFreePtr = std::unique_ptr<T, XFreeDeleter>;
using MonitorsPtr = XFreePtr<XRRMonitorInfo>;  // what XRRFreeMonitors does
using AtomNamePtr = XFreePtr<char>;

// RandR replies with their own release calls.
struct RandrFree {
  void operator()(XRRScreenResources* r) const { XRRFreeScreenResources(r); }
  void operator()(XRROutputInfo* o) const { XRRFreeOutputInfo(o); }
  void operator()(XRRCrtcInfo* c) const { XRRFreeCrtcInfo(c); }
};
using ResourcesPtr = std::unique_ptr<XRRScreenResources, RandrFree>;
using OutputInfoPtr = std::unique_ptr<XRROutputInfo, RandrFree>;
using CrtcInfoPtr = std::unique_ptr<XRRCrtcInfo, RandrFree>;

// A picture in client memory. One whose pixels live in a shared-memory segment (XShm)
// leaves them to the segment.
struct DestroyImage {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using XImagePtr = std::unique_ptr<XImage, DestroyImage>;
struct DestroyShmImage {
  void operator()(XImage* image) const {
    image->data = nullptr;
    XDestroyImage(image);
  }
};
using ShmImagePtr = std::unique_ptr<XImage, DestroyShmImage>;

// A resource on the server that belongs to one connection (an XID and its release call).
template <class Id, void (*Free)(Display*, Id)>
class ServerResource {
 public:
  ServerResource() = default;
  ServerResource(Display* display, Id id) : display_(display), id_(id) {}
  ~ServerResource() { reset(); }
  ServerResource(ServerResource&& other) noexcept
      : display_(std::exchange(other.display_, nullptr)), id_(std::exchange(other.id_, Id{})) {}
  ServerResource& operator=(ServerResource&& other) noexcept {
    if (this != &other) {
      reset();
      display_ = std::exchange(other.display_, nullptr);
      id_ = std::exchange(other.id_, Id{});
    }
    return *this;
  }
  ServerResource(const ServerResource&) = delete;
  ServerResource& operator=(const ServerResource&) = delete;

  Id get() const { return id_; }
  explicit operator bool() const { return id_ != Id{}; }
  void reset() {
    if (display_ != nullptr && id_ != Id{} && !connectionWasLost(display_)) Free(display_, id_);
    display_ = nullptr;
    id_ = Id{};
  }

 private:
  Display* display_ = nullptr;
  Id id_{};
};

inline void destroyDamage(Display* display, Damage damage) { XDamageDestroy(display, damage); }
inline void destroyRegion(Display* display, XserverRegion region) { XFixesDestroyRegion(display, region); }
using DamageHandle = ServerResource<Damage, &destroyDamage>;
using RegionHandle = ServerResource<XserverRegion, &destroyRegion>;

// A System V shared-memory segment mapped into this process, marked for removal from the
// start, so it goes when the last side detaches (after a crash too), and attached to one
// connection's server while `attach()` holds. Movable, not copyable.
class ShmSegment {
 public:
  // A segment of `bytes`, mapped read-write.
  static base::Result<ShmSegment> create(std::size_t bytes);
  ShmSegment() = default;
  ~ShmSegment();
  ShmSegment(ShmSegment&& other) noexcept;
  ShmSegment& operator=(ShmSegment&& other) noexcept;
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;

  char* data() const { return info_->shmaddr; }
  XShmSegmentInfo* info() const { return info_.get(); }
  // Lets the server of `display` use the segment until the segment goes or detach().
  base::Result<void> attach(Display* display);
  void detach();

 private:
  // On the heap: the server side refers to it by address while attached.
  std::unique_ptr<XShmSegmentInfo> info_;
  Display* attachedTo_ = nullptr;
};

}  // namespace orv::platform::linux_::x11
