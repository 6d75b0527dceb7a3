#pragma once
// What a second X client sees of the server's RandR state: the monitors, the framebuffer
// size and the primary output. Tests compare it before and after to prove that they left
// the server as they found it.

#include <optional>
#include <string>
#include <vector>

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

}  // namespace orv::test
