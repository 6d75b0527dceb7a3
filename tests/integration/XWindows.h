#pragma once
// The top-level windows of the X server as another client sees them, and what a window
// manager would do to them: ask one to close, cover it with another window, read the
// stacking order. Without a window manager (bare Xvfb) the program's windows are the root
// window's children.

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orv::test {

class XWindows {
 public:
  XWindows() : display_(XOpenDisplay(nullptr)) {
    // A window may go between listing and asking; its errors are not the test's end.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XWindows() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  XWindows(const XWindows&) = delete;
  XWindows& operator=(const XWindows&) = delete;

  bool connected() const { return display_ != nullptr; }

  struct Info {
    Window id = 0;
    bool mapped = false;
    int x = 0, y = 0, width = 0, height = 0;
  };

  // The largest top-level window titled `title`.
  std::optional<Info> find(const std::string& title) const {
    std::optional<Info> best;
    for (Window w : children()) {
      char* name = nullptr;
      if (XFetchName(display_, w, &name) == 0 || name == nullptr) continue;
      const bool match = title == name;
      XFree(name);
      if (!match) continue;
      XWindowAttributes a;
      if (XGetWindowAttributes(display_, w, &a) == 0) continue;
      Info info{w, a.map_state == IsViewable, a.x, a.y, a.width, a.height};
      if (!best || info.width * info.height > best->width * best->height) best = info;
    }
    return best;
  }

  // Waits up to `seconds` for a window titled `title` to be mapped (or, with
  // mapped = false, to be unmapped).
  std::optional<Info> await(const std::string& title, bool mapped, double seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      auto info = find(title);
      if (info && info->mapped == mapped) return info;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  // The close request a window manager sends when the user clicks the close button.
  void askToClose(Window w) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XFlush(display_);
  }

  // A plain window of ours over the given area, mapped on top of everything.
  Window cover(int x, int y, int width, int height) {
    Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, 0, 0);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    XChangeWindowAttributes(display_, w, CWOverrideRedirect, &a);
    XMapRaised(display_, w);
    XSync(display_, False);
    return w;
  }

  // Bottom to top.
  std::vector<Window> children() const {
    std::vector<Window> out;
    Window root = 0, parent = 0;
    Window* list = nullptr;
    unsigned n = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &list, &n) != 0) {
      out.assign(list, list + n);
      XFree(list);
    }
    return out;
  }

  // Whether `upper` lies above `lower` in the stacking order.
  bool above(Window upper, Window lower) const {
    auto order = children();
    long u = -1, l = -1;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (order[i] == upper) u = static_cast<long>(i);
      if (order[i] == lower) l = static_cast<long>(i);
    }
    return u >= 0 && l >= 0 && u > l;
  }

 private:
  Display* display_;
};

}  // namespace orv::test
