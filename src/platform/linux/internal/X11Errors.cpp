/*
 * Keeps a process-wide table, under one mutex, of the last error and the loss of registered
 * connections. The X11ErrorTrap constructor adds the entries and installs the handlers, Xlib calls
 * those to fill them in, and take() and lost() read them until the destructor erases them.
 */
#include "platform/linux/internal/X11Errors.h"

#include <map>
#include <mutex>

namespace orv::platform::linux_ {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<Display*, int> lastError;
  std::map<Display*, bool> lost;
  XErrorHandler previous = nullptr;
};

Registry& registry() {
  static auto* r = new Registry;  // lives until exit: handlers may run from any connection
  return *r;
}

int onError(Display* display, XErrorEvent* event) {
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    auto it = r.lastError.find(display);
    if (it != r.lastError.end()) {
      it->second = event->error_code;
      return 0;
    }
  }
  // Reached for a connection without an entry. The lock is released by now, so the earlier handler
  // runs outside it.
  return r.previous != nullptr ? r.previous(display, event) : 0;
}

void onIoExit(Display* display, void*) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.lost[display] = true;
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display) {
  Registry& r = registry();
  static std::once_flag installed;
  std::call_once(installed, [&] { r.previous = XSetErrorHandler(onError); });
  {
    std::lock_guard lock(r.mutex);
    r.lastError[display] = 0;
    r.lost[display] = false;
  }
  // By default Xlib ends the process after an I/O error; when this handler returns, the failed
  // call returns instead.
  XSetIOErrorExitHandler(display, onIoExit, nullptr);
}

X11ErrorTrap::~X11ErrorTrap() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.lastError.erase(display_);
  r.lost.erase(display_);
}

int X11ErrorTrap::take() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  int code = r.lastError[display_];
  r.lastError[display_] = 0;
  return code;
}

bool X11ErrorTrap::lost() const {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.lost.find(display_);
  return it != r.lost.end() && it->second;
}

}  // namespace orv::platform::linux_
