/*
 * Runs virtual displays and layout changes over one X connection guarded by a mutex, and listens
 * for server events on a second connection with its own thread. Creating a virtual display only
 * names and registers it; the first applySettings() on its handle brings it online, and destroying
 * the handle removes it. Layout changes are gathered in a configuration and applied together. The
 * handles, the configurations and the system share the Impl, so the connections last until the
 * last of them goes. Handlers are called after the mutex is released.
 */
#include "platform/linux/X11DisplaySystem.h"

#include "platform/internal/PendingConfiguration.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "platform/linux/X11Errors.h"
#include "platform/linux/internal/X11Outputs.h"
#include "platform/linux/internal/X11State.h"

namespace orv::platform::linux_ {

using namespace x11;

namespace {

// A monitor name is an atom; this bounds what a peer-given name can make us intern.
constexpr std::size_t kMaxNameBytes = 200;

// Cuts a name to at most kMaxNameBytes without splitting a UTF-8 sequence.
std::string boundedName(std::string name) {
  if (name.size() <= kMaxNameBytes) return name;
  // Byte 200 is the first to be dropped. While it is a continuation byte, the cut moves back to
  // the start of its character: if a three-byte character fills bytes 199 to 201, the cut goes
  // from 200 to 199 and the name keeps 199 bytes.
  std::size_t cut = kMaxNameBytes;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

}  // namespace

// The event thread is joined first, since it uses the events connection, the stop pipe and the
// handlers. Only then are the pipe closed and the remaining displays removed.
X11DisplaySystem::Impl::~Impl() {
  if (eventThread.joinable()) {
    const char stop = 1;
    (void)!::write(stopPipe[1], &stop, 1);
    eventThread.join();
  }
  for (int fd : stopPipe) {
    if (fd >= 0) ::close(fd);
  }
  if (dpy) {
    x11::Notices ignored;
    std::lock_guard lock(mutex);
    // The ids are copied first so that the loop does not walk the map while removeOwned() works on
    // it.
    std::vector<DisplayId> ids;
    for (const auto& [id, d] : owned) ids.push_back(id);
    for (auto id : ids) removeOwned(id, ignored);
  }
  // Either connection lost means the server has gone: neither may be closed then.
  for (auto* connection : {&events, &dpy}) {
    if (!lost || !*connection) continue;
    forgetConnection(connection->get());
    (void)connection->release();  // Xlib allows no call on it, XCloseDisplay included
  }
}

// Waits on the event connection and the stop pipe. Xlib is asked for events only when
// the connection has data, and never again once the connection is lost: XNextEvent does
// not survive a lost connection.
void X11DisplaySystem::Impl::runEvents() {
  Display* d = events.get();
  for (;;) {
    // XPending comes before poll(): events that Xlib has already read into its queue no longer
    // make the socket readable.
    while (!lost && XPending(d) > 0) {
      XEvent ev{};
      XNextEvent(d, &ev);
      if (ev.type == eventBase + RRScreenChangeNotify) {
        // Brings Xlib's cached screen size up to date; Xlib does not do so by itself for RandR
        // events.
        XRRUpdateConfiguration(&ev);
        handlers->notify(0, reconfig::kMoved | reconfig::kSetMode);
      } else if (ev.type == ConfigureNotify && ev.xconfigure.window == DefaultRootWindow(d)) {
        // What RandR sends for a monitor set or deleted by any client.
        handlers->notify(0, reconfig::kMoved);
      } else if (ev.type == eventBase + RRNotify) {
        const auto* n = reinterpret_cast<const XRRNotifyEvent*>(&ev);
        // Only an output change names a display, because a physical display's id is its output's
        // XID. CRTC changes are passed on with id 0, for no display in particular.
        DisplayId id = 0;
        if (n->subtype == RRNotify_OutputChange) {
          id = static_cast<DisplayId>(reinterpret_cast<const XRROutputChangeNotifyEvent*>(&ev)->output);
        }
        handlers->notify(id, reconfig::kMoved | reconfig::kSetMode);
      }
    }
    if (lost) return;
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if ((fds[1].revents & POLLIN) != 0) return;
  }
}

namespace {

class X11VirtualHandle final : public VirtualDisplayHandle {
 public:
  X11VirtualHandle(std::shared_ptr<X11DisplaySystem::Impl> impl, DisplayId id)
      : impl_(std::move(impl)), id_(id) {}
  // Notices are collected under the lock and sent after it, so a handler may call back into
  // methods that take the same mutex.
  ~X11VirtualHandle() override {
    x11::Notices notices;
    {
      std::lock_guard lock(impl_->mutex);
      impl_->removeOwned(id_, notices);
    }
    impl_->send(notices);
  }
  DisplayId id() const override { return id_; }

  // Serves both the first showing of a display and later mode changes. Every display's bounds are
  // collected in points, this one's are changed or appended, and placeAll() lays them all out
  // again.
  base::Result<void> applySettings(const VirtualDisplaySettings& settings) override {
    std::uint32_t flags = 0;
    {
      std::lock_guard lock(impl_->mutex);
      if (impl_->lost) return base::makeError(base::Errc::unavailable, "the X server has gone");
      auto it = impl_->owned.find(id_);
      if (it == impl_->owned.end())
        return base::makeError(base::Errc::notFound, "the virtual display has gone");
      OwnedDisplay& d = it->second;
      // The descriptor's maximum from creation limits the modes; the first that fits becomes the
      // current mode.
      auto modes = virtualDisplayModes(settings, d.descriptor.maxPixelsWide, d.descriptor.maxPixelsHigh);
      if (modes.empty())
        return base::makeError(base::Errc::invalidInput, "no mode fits the display's maximum size");
      // Kept to undo the assignment below if placing fails.
      const auto previousModes = d.modes;
      const auto previousMode = d.mode;
      // The desktop to put back must be read before anything is changed, and only while none of
      // our displays is online; otherwise our own monitors would be taken for part of it.
      if (!d.online && !impl_->anyOwnedOnline()) impl_->rememberDesktop();
      d.modes = modes;
      d.mode = modes.front();
      auto entries = impl_->snapshot();
      std::vector<PointRect> points;
      DisplayId mainId = 0;
      double right = 0;
      for (auto& e : entries) {
        if (e.info.main) mainId = e.info.id;
        // Mirroring displays are left out, as they cover the area of the display they mirror.
        if (e.info.mirrors == 0) right = std::max(right, e.info.bounds.maxX());
        if (e.owned == &d) {
          e.info.mode = d.mode;
          // Pixels per point: 3840 pixels over 1920 points give 2. The inner max() prevents
          // division by zero, the outer one a scale of 0.
          e.scale = std::max(1, d.mode.pixelWidth / std::max(1, d.mode.width));
          e.info.bounds.width = d.mode.width;
          e.info.bounds.height = d.mode.height;
        }
        // points[i] belongs to entries[i], so both vectors must grow together, as they do for a
        // new display below.
        points.push_back(e.info.bounds);
      }
      if (!d.online) {
        // A new display comes online right of all others, at the top.
        Entry e;
        e.info.id = d.id;
        e.info.mode = d.mode;
        e.scale = std::max(1, d.mode.pixelWidth / std::max(1, d.mode.width));
        e.owned = &d;
        e.info.pixelBounds = {-1, -1, 0, 0};
        entries.push_back(e);
        // With one display 2560 points wide at the origin, a new 1920x1080 one gets (2560, 0,
        // 1920, 1080).
        points.push_back({right, 0, static_cast<double>(d.mode.width), static_cast<double>(d.mode.height)});
        // The watchdog learns the name before the layout is changed, so that it can clean up if
        // this process dies halfway.
        impl_->watchdog.monitorAdded(d.name);
        impl_->claimOutput(d);
        flags = reconfig::kAdded;
      } else {
        flags = reconfig::kSetMode;
      }
      auto placed = impl_->placeAll(entries, points, mainId, impl_->mirrors);
      impl_->updateDirty();
      // A failure gives the old modes back, and a display that was not yet online also gives up
      // its claimed output. The return skips the notice.
      if (!placed.ok()) {
        if (!d.online) impl_->releaseOutput(d);
        d.modes = previousModes;
        d.mode = previousMode;
        return placed.error();
      }
    }
    impl_->handlers->notify(id_, flags);
    return {};
  }

 private:
  std::shared_ptr<X11DisplaySystem::Impl> impl_;
  DisplayId id_;
};

// One transaction: the base class holds the requested origins, mirrors and modes, and apply()
// passes them to the Impl in a single call under the lock.
class X11Configuration final : public platform::internal::PendingConfiguration {
 public:
  explicit X11Configuration(std::shared_ptr<X11DisplaySystem::Impl> impl) : impl_(std::move(impl)) {}

 private:
  platform::internal::HandlerList& handlers() override { return *impl_->handlers; }
  base::Result<void> apply(const std::vector<DisplayId>&) override {
    x11::Notices notices;
    base::Result<void> result;
    {
      std::lock_guard lock(impl_->mutex);
      result = impl_->apply(origins_, mirrors_, modes_, notices);
    }
    impl_->send(notices);
    return result;
  }

  std::shared_ptr<X11DisplaySystem::Impl> impl_;
};

}  // namespace

base::Result<std::shared_ptr<X11DisplaySystem>> X11DisplaySystem::open(const std::string& displayName) {
  auto impl = std::make_shared<Impl>();
  impl->dpy = x11::openDisplay(displayName);
  if (!impl->dpy) {
    return base::makeError(base::Errc::unavailable, "cannot connect to the X server " + displayName);
  }
  auto* raw = impl.get();
  Display* d = impl->dpy.get();
  // The callback and the event thread hold a raw pointer. A shared one in the thread would keep
  // the Impl alive, and its destructor, which stops the thread, would never run.
  surviveConnectionLoss(d, [raw] { raw->lost = true; });
  impl->serverName = DisplayString(d);
  impl->root = DefaultRootWindow(d);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  // Version 1.4 is refused; 1.5 and any 2.x pass.
  if (!XRRQueryExtension(d, &eventBase, &errorBase) || !XRRQueryVersion(d, &major, &minor) || major < 1 ||
      (major == 1 && minor < 5)) {
    return base::makeError(base::Errc::unsupported, "the X server has no RandR 1.5");
  }
  impl->eventBase = eventBase;
  int minW = 0, minH = 0;
  XRRGetScreenSizeRange(d, impl->root, &minW, &minH, &impl->maxWidth, &impl->maxHeight);
  impl->original = internal::readDesktop(d, impl->root);

  // Opened by the name the first connection reports, so both reach the same server. If this
  // connection or the pipe fails, open() still succeeds: our own changes are announced, but server
  // events are not.
  impl->events = x11::openDisplay(impl->serverName);
  if (impl->events && ::pipe2(impl->stopPipe, O_CLOEXEC) == 0) {
    Display* e = impl->events.get();
    surviveConnectionLoss(e, [raw] { raw->lost = true; });
    XRRSelectInput(e, DefaultRootWindow(e),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    // Monitors set or deleted by other clients show only as a change of the root window.
    XSelectInput(e, DefaultRootWindow(e), StructureNotifyMask);
    // Sends the selections to the server now, so changes made after open() returns are reported.
    XSync(e, False);
    impl->eventThread = std::thread([raw] { raw->runEvents(); });
  }
  return std::make_shared<X11DisplaySystem>(std::move(impl));
}

X11DisplaySystem::X11DisplaySystem(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11DisplaySystem::~X11DisplaySystem() = default;

std::string X11DisplaySystem::serverName() const { return impl_->serverName; }

std::string X11DisplaySystem::outputChoice() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->lost) return "virtual displays: none (the X server has gone)";
  // CRTCs and outputs already held by our displays are passed to the search along with the root
  // window. The result describes this moment only; nothing is claimed.
  std::set<RRCrtc> crtcs;
  std::set<RROutput> outputs;
  for (const auto& [id, d] : impl_->owned) {
    if (d.output == 0) continue;
    crtcs.insert(d.crtc);
    outputs.insert(d.output);
  }
  XErrorTrap trap(impl_->dpy.get());
  auto spare = internal::findSpareOutput(impl_->dpy.get(), impl_->root, crtcs, outputs);
  (void)trap.check("reading the outputs");
  if (spare) return "virtual displays on their own CRTC through output " + spare->name;
  return "virtual displays as monitors alone (no spare output with a free CRTC: the pointer reaches them "
         "only where a screen mirrors them)";
}

std::vector<DisplayInfo> X11DisplaySystem::onlineDisplays() {
  std::lock_guard lock(impl_->mutex);
  std::vector<DisplayInfo> out;
  for (auto& e : impl_->snapshot()) out.push_back(std::move(e.info));
  return out;
}

std::vector<DisplayMode> X11DisplaySystem::modes(DisplayId display) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->lost) return {};
  auto it = impl_->owned.find(display);
  // Our own displays answer from the stored list, and one without applied settings is not online
  // and has no modes yet.
  if (it != impl_->owned.end()) return it->second.online ? it->second.modes : std::vector<DisplayMode>{};
  std::vector<DisplayMode> out;
  for (const auto& e : impl_->snapshot()) {
    if (e.info.id != display) continue;
    // A monitor without an output has no mode list on the server, so its current mode is the only
    // one.
    if (e.output == 0) return {e.info.mode};
    // The "Current" call returns what the server already knows, without the slow probing of the
    // outputs.
    ResourcesPtr res(XRRGetScreenResourcesCurrent(impl_->dpy.get(), impl_->root));
    OutputInfoPtr info(res ? XRRGetOutputInfo(impl_->dpy.get(), res.get(), e.output) : nullptr);
    // If the resources or the output cannot be read, info is null and the result is empty, as it
    // is for an unknown id.
    for (int i = 0; info && i < info->nmode; ++i) {
      const auto* m = findMode(res.get(), info->modes[i]);
      if (m == nullptr) continue;
      // RandR lists preferred modes first: with npreferred 1, only index 0 is marked.
      out.push_back(physicalMode(*m, e.rotation, i < info->npreferred));
    }
  }
  return out;
}

base::Result<std::unique_ptr<VirtualDisplayHandle>> X11DisplaySystem::createVirtualDisplay(
    const VirtualDisplayDescriptor& descriptor) {
  if (descriptor.maxPixelsWide == 0 || descriptor.maxPixelsHigh == 0) {
    return base::makeError(base::Errc::invalidInput, "a virtual display needs a size");
  }
  std::lock_guard lock(impl_->mutex);
  if (impl_->lost) return base::makeError(base::Errc::unavailable, "the X server has gone");
  if (descriptor.maxPixelsWide > static_cast<std::uint32_t>(impl_->maxWidth) ||
      descriptor.maxPixelsHigh > static_cast<std::uint32_t>(impl_->maxHeight)) {
    return base::makeError(base::Errc::unsupported, "the X server's framebuffer cannot hold " +
                                                        std::to_string(descriptor.maxPixelsWide) + "x" +
                                                        std::to_string(descriptor.maxPixelsHigh));
  }
  // Started before the first display is registered, so none can exist without its cleanup. A
  // failed start refuses the display, and the next call tries again.
  if (!impl_->watchdog.running()) {
    if (auto started = impl_->watchdog.start(impl_->serverName, impl_->original); !started.ok()) {
      return started.error();
    }
  }
  // A unique monitor name: the display's name, numbered when another monitor has it.
  std::vector<std::string> taken;
  for (const auto& e : impl_->snapshot()) taken.push_back(e.info.name);
  // Displays not yet online are missing from the snapshot. A repeated title would give the same
  // atom, hence the same id, and overwrite the other display's entry.
  for (const auto& [id, d] : impl_->owned) taken.push_back(d.title);
  const std::string base = boundedName(descriptor.name.empty() ? "Orvelline" : descriptor.name);
  std::string title = base;
  // If "Desk" is taken, "Desk 2" is tried, then "Desk 3". The number is added after the name was
  // cut, so a title can be a few bytes over the limit.
  for (int n = 2; std::find(taken.begin(), taken.end(), title) != taken.end(); ++n) {
    title = base + " " + std::to_string(n);
  }
  OwnedDisplay d;
  d.name = XInternAtom(impl_->dpy.get(), title.c_str(), False);
  if (d.name == None) return base::makeError(base::Errc::failed, "cannot name the monitor");
  // Atom 500 gives id 1073742324, which is 500 with bit 30 set.
  d.id = static_cast<DisplayId>(d.name) | kMonitorIdBit;
  d.title = title;
  d.descriptor = descriptor;
  d.sequence = impl_->nextSequence++;
  // Copied out because d is moved into the map on the next line.
  const DisplayId id = d.id;
  impl_->owned[id] = std::move(d);
  return std::unique_ptr<VirtualDisplayHandle>(std::make_unique<X11VirtualHandle>(impl_, id));
}

base::Result<std::unique_ptr<DisplayConfiguration>> X11DisplaySystem::beginConfiguration() {
  if (impl_->lost) return base::makeError(base::Errc::unavailable, "the X server has gone");
  return std::unique_ptr<DisplayConfiguration>(std::make_unique<X11Configuration>(impl_));
}

DisplaySubscription X11DisplaySystem::addReconfigurationHandler(ReconfigurationHandler handler) {
  return impl_->handlers->subscribe(std::move(handler));
}

}  // namespace orv::platform::linux_
