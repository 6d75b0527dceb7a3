#pragma once
// Owning holders for X11 client resources, one alias per kind: a connection is closed, and
// memory that Xlib or an extension handed out is given back with XFree, on every way out.

#include <X11/Xlib.h>

#include <memory>

namespace orv::platform::linux_ {

struct XDisplayClose {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using XDisplayPtr = std::unique_ptr<Display, XDisplayClose>;

struct XFreeDeleter {
  void operator()(void* p) const { XFree(p); }
};
// Anything Xlib allocated for the caller (XScreenSaverInfo, property data, lists).
template <class T>
using XFreePtr = std::unique_ptr<T, XFreeDeleter>;

// A connection to the named display ("" : $DISPLAY); null when it cannot be opened.
inline XDisplayPtr openXDisplay(const char* name) {
  return XDisplayPtr(XOpenDisplay(name != nullptr && *name != '\0' ? name : nullptr));
}

}  // namespace orv::platform::linux_
