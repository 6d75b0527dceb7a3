#pragma once
// What a second X client sees of the server's RandR state: the monitors, the framebuffer
// size and the primary output. Tests compare it before and after to prove that they left
// the server as they found it. And the CRTCs switched off for a while, so that the pointer
// can reach a virtual display.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/OwnXServer.h"

// Last: Xlib's macros (None, Bool, Status) clash with other headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace orv::test {

struct XMonitor {
  std::string name;
  bool primary = false;
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const XMonitor&) const = default;
};

struct XServerView {
  std::vector<XMonitor> monitors;
  int width = 0, height = 0;
  RROutput primary = 0;
  bool operator==(const XServerView&) const = default;

  std::optional<XMonitor> monitor(const std::string& name) const {
    for (const auto& m : monitors) {
      if (m.name == name) return m;
    }
    return std::nullopt;
  }
};

inline XServerView lookAtXServer() {
  XServerView v;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return v;
  Window root = DefaultRootWindow(d);
  int n = 0;
  XRRMonitorInfo* m = XRRGetMonitors(d, root, True, &n);
  for (int i = 0; i < n; ++i) {
    char* name = XGetAtomName(d, m[i].name);
    v.monitors.push_back({name, m[i].primary != 0, m[i].x, m[i].y, m[i].width, m[i].height});
    XFree(name);
  }
  XRRFreeMonitors(m);
  XWindowAttributes a{};
  XGetWindowAttributes(d, root, &a);
  v.width = a.width;
  v.height = a.height;
  v.primary = XRRGetOutputPrimary(d, root);
  XCloseDisplay(d);
  return v;
}

struct CloseXDisplay {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using XDisplayPtr = std::unique_ptr<Display, CloseXDisplay>;

// A monitor without outputs that another program has set: to the display system a second
// screen beside the physical one. Deleted when the object goes.
class ScopedForeignMonitor {
 public:
  ScopedForeignMonitor(const std::string& name, int x, int y, int width, int height)
      : d_(XOpenDisplay(nullptr)), width_(width), height_(height) {
    if (!d_) return;
    name_ = XInternAtom(d_.get(), name.c_str(), False);
    set(x, y);
  }
  ~ScopedForeignMonitor() {
    if (!d_) return;
    XRRDeleteMonitor(d_.get(), DefaultRootWindow(d_.get()), name_);
    XSync(d_.get(), False);
  }
  ScopedForeignMonitor(const ScopedForeignMonitor&) = delete;
  ScopedForeignMonitor& operator=(const ScopedForeignMonitor&) = delete;

  bool ok() const { return d_ != nullptr; }
  // A monitor cannot be set twice under one name: it is deleted and set again.
  void moveTo(int x, int y) {
    XRRDeleteMonitor(d_.get(), DefaultRootWindow(d_.get()), name_);
    set(x, y);
  }

 private:
  void set(int x, int y) {
    XRRMonitorInfo* m = XRRAllocateMonitor(d_.get(), 0);
    m->name = name_;
    m->primary = False;
    m->automatic = False;
    m->x = x;
    m->y = y;
    m->width = width_;
    m->height = height_;
    m->mwidth = width_ * 254 / 960;  // 96 dpi
    m->mheight = height_ * 254 / 960;
    XRRSetMonitor(d_.get(), DefaultRootWindow(d_.get()), m);
    XFree(m);
    XSync(d_.get(), False);
  }

  XDisplayPtr d_;
  Atom name_ = 0;
  int width_;
  int height_;
};

// Switches the physical output "screen" and the framebuffer to a new mode of
// width x height, as a user does with xrandr, and puts both back when the object goes.
class ScopedScreenMode {
 public:
  ScopedScreenMode(int width, int height) : d_(XOpenDisplay(nullptr)) {
    if (!d_) return;
    Display* d = d_.get();
    Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    XGetWindowAttributes(d, root, &a);
    oldWidth_ = a.width;
    oldHeight_ = a.height;
    oldMmWidth_ = DisplayWidthMM(d, DefaultScreen(d));
    oldMmHeight_ = DisplayHeightMM(d, DefaultScreen(d));
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
    for (int i = 0; res != nullptr && i < res->noutput; ++i) {
      XRROutputInfo* o = XRRGetOutputInfo(d, res, res->outputs[i]);
      if (o != nullptr && std::string(o->name, static_cast<std::size_t>(o->nameLen)) == "screen") {
        output_ = res->outputs[i];
        crtc_ = o->crtc;
      }
      if (o != nullptr) XRRFreeOutputInfo(o);
    }
    XRRCrtcInfo* c = crtc_ != 0 ? XRRGetCrtcInfo(d, res, crtc_) : nullptr;
    if (c == nullptr) {
      if (res != nullptr) XRRFreeScreenResources(res);
      return;
    }
    oldMode_ = c->mode;
    XRRFreeCrtcInfo(c);
    const std::string name = "orv-test-" + std::to_string(width) + "x" + std::to_string(height);
    XRRModeInfo* info = XRRAllocModeInfo(name.c_str(), static_cast<int>(name.size()));
    info->width = static_cast<unsigned>(width);
    info->height = static_cast<unsigned>(height);
    info->hTotal = info->width + 160;
    info->vTotal = info->height + 30;
    info->hSyncStart = info->width + 48;
    info->hSyncEnd = info->width + 80;
    info->vSyncStart = info->height + 3;
    info->vSyncEnd = info->height + 8;
    info->dotClock = static_cast<unsigned long>(info->hTotal) * info->vTotal * 60;
    mode_ = XRRCreateMode(d, root, info);
    XRRFreeModeInfo(info);
    XRRAddOutputMode(d, output_, mode_);
    XRRSetCrtcConfig(d, res, crtc_, CurrentTime, 0, 0, mode_, RR_Rotate_0, &output_, 1);
    XRRSetScreenSize(d, root, width, height, oldMmWidth_ * width / oldWidth_,
                     oldMmHeight_ * height / oldHeight_);
    XRRFreeScreenResources(res);
    XSync(d, False);
  }
  ~ScopedScreenMode() {
    if (!d_ || mode_ == 0) return;
    Display* d = d_.get();
    Window root = DefaultRootWindow(d);
    XRRSetScreenSize(d, root, oldWidth_, oldHeight_, oldMmWidth_, oldMmHeight_);
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
    XRRSetCrtcConfig(d, res, crtc_, CurrentTime, 0, 0, oldMode_, RR_Rotate_0, &output_, 1);
    XRRFreeScreenResources(res);
    XRRDeleteOutputMode(d, output_, mode_);
    XRRDestroyMode(d, mode_);
    XSync(d, False);
  }
  ScopedScreenMode(const ScopedScreenMode&) = delete;
  ScopedScreenMode& operator=(const ScopedScreenMode&) = delete;

  bool ok() const { return mode_ != 0; }

 private:
  XDisplayPtr d_;
  RROutput output_ = 0;
  RRCrtc crtc_ = 0;
  RRMode oldMode_ = 0;
  RRMode mode_ = 0;
  int oldWidth_ = 0, oldHeight_ = 0, oldMmWidth_ = 0, oldMmHeight_ = 0;
};

// An X server of the test's own (Xvfb on a free display number) that the test can take
// away under a client (kill()). Stopped, if still there, when the object goes.
class PrivateXvfb : public OwnXServer {
 public:
  PrivateXvfb() : OwnXServer("2048x1024x24") {}
};

// Switches the active CRTCs off while it lives. The X server keeps the pointer inside the
// CRTCs' rectangles while they touch each other (RandR's cursor confinement), and a virtual
// display made of a monitor alone has no CRTC: neither a user nor XTEST can move the pointer
// onto it then. With the CRTCs off the pointer is free in the framebuffer.
class CrtcsOff {
 public:
  explicit CrtcsOff(Display* x) : x_(x) {
    Window root = DefaultRootWindow(x_);
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(x_, root);
    for (int i = 0; res != nullptr && i < res->ncrtc; ++i) {
      XRRCrtcInfo* c = XRRGetCrtcInfo(x_, res, res->crtcs[i]);
      if (c != nullptr && c->mode != 0) {
        saved_.push_back({res->crtcs[i], c->x, c->y, c->mode, c->rotation,
                          std::vector<RROutput>(c->outputs, c->outputs + c->noutput)});
        XRRSetCrtcConfig(x_, res, res->crtcs[i], CurrentTime, 0, 0, 0, RR_Rotate_0, nullptr, 0);
      }
      if (c != nullptr) XRRFreeCrtcInfo(c);
    }
    if (res != nullptr) XRRFreeScreenResources(res);
    XSync(x_, False);
  }
  ~CrtcsOff() {
    Window root = DefaultRootWindow(x_);
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(x_, root);
    for (auto& c : saved_) {
      XRRSetCrtcConfig(x_, res, c.crtc, CurrentTime, c.x, c.y, c.mode, c.rotation, c.outputs.data(),
                       static_cast<int>(c.outputs.size()));
    }
    if (res != nullptr) XRRFreeScreenResources(res);
    XSync(x_, False);
  }
  CrtcsOff(const CrtcsOff&) = delete;
  CrtcsOff& operator=(const CrtcsOff&) = delete;

 private:
  struct Saved {
    RRCrtc crtc;
    int x, y;
    RRMode mode;
    Rotation rotation;
    std::vector<RROutput> outputs;
  };
  Display* x_;
  std::vector<Saved> saved_;
};

}  // namespace orv::test
