#include "platform/linux/X11Errors.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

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

struct Survivor {
  std::function<void()> onLost;
  bool lost = false;
};
std::map<Display*, Survivor>& survivors() {
  static auto* m = new std::map<Display*, Survivor>;  // never destroyed: used during exit
  return *m;
}
XIOErrorHandler previousIOHandler = nullptr;

// Called first on a lost connection: returns for the registered ones, so that Xlib goes
// on to their exit handler; the others get Xlib's own handling (which ends the process).
int handleIOError(Display* display) {
  {
    std::lock_guard lock(trapMutex());
    if (survivors().count(display) != 0) return 0;
  }
  if (previousIOHandler != nullptr) return previousIOHandler(display);
  return 0;
}

void connectionLost(Display* display, void*) {
  std::function<void()> onLost;
  {
    std::lock_guard lock(trapMutex());
    auto it = survivors().find(display);
    if (it == survivors().end() || it->second.lost) return;
    it->second.lost = true;
    onLost = std::exchange(it->second.onLost, nullptr);
  }
  if (onLost) onLost();
}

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
  std::call_once(once, [] {
    XSetErrorHandler(handleError);
    previousIOHandler = XSetIOErrorHandler(handleIOError);
  });
}

void surviveConnectionLoss(Display* display, std::function<void()> onLost) {
  installX11ErrorHandlers();
  {
    std::lock_guard lock(trapMutex());
    survivors()[display] = Survivor{std::move(onLost), false};
  }
  XSetIOErrorExitHandler(display, connectionLost, nullptr);
}

void forgetConnection(Display* display) {
  std::lock_guard lock(trapMutex());
  survivors().erase(display);
}

bool connectionWasLost(Display* display) {
  std::lock_guard lock(trapMutex());
  auto it = survivors().find(display);
  return it != survivors().end() && it->second.lost;
}

XErrorTrap::XErrorTrap(Display* display) : display_(display) {
  std::lock_guard lock(trapMutex());
  auto& slot = traps()[display];
  outer_ = slot;
  slot = this;
}

XErrorTrap::~XErrorTrap() {
  // Errors of requests made inside the trap must land here, not in the outer one (a lost
  // connection has none to give, and takes no call).
  if (!connectionWasLost(display_)) XSync(display_, False);
  std::lock_guard lock(trapMutex());
  if (outer_ != nullptr) {
    traps()[display_] = outer_;
  } else {
    traps().erase(display_);
  }
}

int XErrorTrap::sync() {
  if (!connectionWasLost(display_)) XSync(display_, False);
  return code_;
}

base::Result<void> XErrorTrap::check(const std::string& what) {
  if (sync() == 0 && !connectionWasLost(display_)) return {};
  if (code_ == 0) return base::makeError(base::Errc::unavailable, what + ": the X server has gone");
  return base::makeError(base::Errc::failed, what + ": " + x11ErrorText(display_, code_));
}

std::string x11ErrorText(Display* display, int code) {
  char text[256] = {};
  XGetErrorText(display, code, text, sizeof text);
  return text[0] != 0 ? std::string(text) : "X error " + std::to_string(code);
}

std::uint64_t untrappedX11Errors() { return untrapped.load(std::memory_order_relaxed); }

}  // namespace orv::platform::linux_
