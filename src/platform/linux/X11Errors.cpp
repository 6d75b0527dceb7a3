#include "platform/linux/X11Errors.h"

#include <atomic>
#include <map>
#include <mutex>

namespace orv::platform::linux_ {

int recordX11Error(Display* display, XErrorEvent* event);

namespace {

std::mutex& trapMutex() {
  static std::mutex m;
  return m;
}
// The innermost trap of each connection.
std::map<Display*, XErrorTrap*>& traps() {
  static auto* m = new std::map<Display*, XErrorTrap*>;  // never destroyed: used during exit
  return *m;
}
std::atomic<std::uint64_t> untrapped{0};

int handleError(Display* display, XErrorEvent* event) { return recordX11Error(display, event); }

}  // namespace

int recordX11Error(Display* display, XErrorEvent* event) {
  std::lock_guard lock(trapMutex());
  auto it = traps().find(display);
  if (it == traps().end()) {
    untrapped.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  XErrorTrap* trap = it->second;
  if (trap->code_ == 0) {
    trap->code_ = event->error_code;
    trap->request_ = event->request_code;
    trap->minor_ = event->minor_code;
  }
  return 0;
}

void installX11ErrorHandlers() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(handleError); });
}

XErrorTrap::XErrorTrap(Display* display) : display_(display) {
  std::lock_guard lock(trapMutex());
  auto& slot = traps()[display];
  outer_ = slot;
  slot = this;
}

XErrorTrap::~XErrorTrap() {
  // Errors of requests made inside the trap must land here, not in the outer one.
  XSync(display_, False);
  std::lock_guard lock(trapMutex());
  if (outer_ != nullptr) {
    traps()[display_] = outer_;
  } else {
    traps().erase(display_);
  }
}

int XErrorTrap::sync() {
  XSync(display_, False);
  return code_;
}

std::uint64_t untrappedX11Errors() { return untrapped.load(std::memory_order_relaxed); }

}  // namespace orv::platform::linux_
