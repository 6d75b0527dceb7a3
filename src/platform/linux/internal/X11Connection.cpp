/*
 * Owns one Xlib display from open to destruction and remembers whether its connection was lost.
 */
#include "platform/linux/internal/X11Connection.h"

#include "platform/linux/X11Errors.h"

namespace orv::platform::linux_::internal {

base::Result<std::unique_ptr<X11Connection>> X11Connection::open(const std::string& name) {
  installX11ErrorHandlers();
  // Null makes Xlib take the name from $DISPLAY.
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (display == nullptr)
    return base::makeError(base::Errc::unavailable, "cannot connect to the X server " + name);
  return std::unique_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::X11Connection(Display* display) : display_(display) {
  // The callback holds this object's address, hence forgetConnection comes first in the
  // destructor.
  surviveConnectionLoss(display_, [this] { lost_ = true; });
}

X11Connection::~X11Connection() {
  forgetConnection(display_);
  if (!lost_) XCloseDisplay(display_);
}

}  // namespace orv::platform::linux_::internal
