#include "platform/linux/internal/X11Desktop.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "platform/linux/X11Errors.h"

extern char** environ;

namespace orv::platform::linux_::internal {

namespace {

// The watchdog is this same program, started again with this variable set: it never
// reaches main() (see the initializer at the end of this file).
constexpr const char* kWatchdogVar = "ORV_X11_DESKTOP_WATCHDOG";
constexpr const char* kWatchdogDisplayVar = "ORV_X11_DESKTOP_WATCHDOG_DISPLAY";

}  // namespace

DesktopState readDesktop(Display* display, Window root) {
  DesktopState state;
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(display, root, &attrs) != 0) {
    state.width = attrs.width;
    state.height = attrs.height;
  }
  const int screen =
      XScreenNumberOfScreen(attrs.screen != nullptr ? attrs.screen : DefaultScreenOfDisplay(display));
  state.mmWidth = DisplayWidthMM(display, screen);
  state.mmHeight = DisplayHeightMM(display, screen);
  state.primary = XRRGetOutputPrimary(display, root);
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(display, root);
  if (res == nullptr) return state;
  for (int i = 0; i < res->ncrtc; ++i) {
    XRRCrtcInfo* info = XRRGetCrtcInfo(display, res, res->crtcs[i]);
    if (info == nullptr) continue;
    if (info->mode != None && info->noutput > 0) {
      CrtcState c;
      c.crtc = res->crtcs[i];
      c.x = info->x;
      c.y = info->y;
      c.mode = info->mode;
      c.rotation = info->rotation;
      c.outputs.assign(info->outputs, info->outputs + info->noutput);
      state.crtcs.push_back(std::move(c));
    }
    XRRFreeCrtcInfo(info);
  }
  XRRFreeScreenResources(res);
  return state;
}

int restoreDesktop(Display* display, Window root, const DesktopState& state) {
  XErrorTrap trap(display);
  const DesktopState now = readDesktop(display, root);
  // Grow first so that every CRTC fits while they move, then shrink to the old size.
  const int growW = std::max(now.width, state.width), growH = std::max(now.height, state.height);
  if (growW != now.width || growH != now.height)
    XRRSetScreenSize(display, root, growW, growH, now.mmWidth, now.mmHeight);
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(display, root);
  if (res != nullptr) {
    for (const auto& c : state.crtcs) {
      bool same = false;
      for (const auto& n : now.crtcs) {
        if (n.crtc == c.crtc && n.x == c.x && n.y == c.y && n.mode == c.mode && n.rotation == c.rotation)
          same = true;
      }
      if (same) continue;
      auto outputs = c.outputs;
      XRRSetCrtcConfig(display, res, c.crtc, CurrentTime, c.x, c.y, c.mode, c.rotation, outputs.data(),
                       static_cast<int>(outputs.size()));
    }
    XRRFreeScreenResources(res);
  }
  if (XRRGetOutputPrimary(display, root) != state.primary) XRRSetOutputPrimary(display, root, state.primary);
  if (state.width > 0 && state.height > 0 && (growW != state.width || growH != state.height)) {
    XRRSetScreenSize(display, root, state.width, state.height, state.mmWidth, state.mmHeight);
  }
  return trap.sync();
}

DesktopWatchdog::~DesktopWatchdog() {
  if (fd_ >= 0) ::close(fd_);  // the watchdog sees the end and does what is left
  if (pid_ > 0) {
    // Reap it without waiting for it: it ends on its own once it has finished.
    int status = 0;
    ::waitpid(pid_, &status, WNOHANG);
  }
}

std::string DesktopWatchdog::start(const std::string& displayName, const DesktopState& original) {
  if (fd_ >= 0) return {};
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return std::strerror(errno);

  std::vector<std::string> envText;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, "ORV_X11_DESKTOP_WATCHDOG", 24) == 0) continue;
    envText.emplace_back(*e);
  }
  envText.push_back(std::string(kWatchdogVar) + "=1");
  envText.push_back(std::string(kWatchdogDisplayVar) + "=" + displayName);
  std::vector<char*> envp;
  for (auto& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string arg0 = "orvelline-desktop-watchdog";
  char* argv[] = {arg0.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 0);  // dup2 clears close-on-exec
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::string("cannot start the watchdog: ") + std::strerror(rc);
  }
  fd_ = fds[0];
  pid_ = pid;
  std::ostringstream s;
  s << "S " << original.width << ' ' << original.height << ' ' << original.mmWidth << ' ' << original.mmHeight
    << ' ' << original.primary << '\n';
  for (const auto& c : original.crtcs) {
    s << "C " << c.crtc << ' ' << c.x << ' ' << c.y << ' ' << c.mode << ' ' << c.rotation << ' '
      << c.outputs.size();
    for (auto o : c.outputs) s << ' ' << o;
    s << '\n';
  }
  send(s.str());
  return {};
}

void DesktopWatchdog::monitorAdded(Atom name) { send("+ " + std::to_string(name) + "\n"); }
void DesktopWatchdog::monitorRemoved(Atom name) { send("- " + std::to_string(name) + "\n"); }
void DesktopWatchdog::setDirty(bool dirty) { send(dirty ? "D 1\n" : "D 0\n"); }

void DesktopWatchdog::send(const std::string& line) {
  if (fd_ < 0) return;
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::send(fd_, p, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // the watchdog has gone: nothing more to tell it
      ::close(fd_);
      fd_ = -1;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

namespace {

// The watchdog process: reads what the program tells it until the program's end closes
// the socket, then deletes the monitors left and, if the desktop was changed, restores it.
[[noreturn]] void runWatchdog() {
  ::setsid();  // out of the terminal's process group: a Ctrl-C there must not stop it first
  // Hold no descriptor of the program's: a pipe kept open here would hide its end.
  ::close_range(3, ~0u, 0);
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  DesktopState original;
  std::set<Atom> monitors;
  bool dirty = false;
  std::string pending;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t eol;
    while ((eol = pending.find('\n')) != std::string::npos) {
      std::istringstream in(pending.substr(0, eol));
      pending.erase(0, eol + 1);
      char kind = 0;
      in >> kind;
      if (kind == 'S') {
        in >> original.width >> original.height >> original.mmWidth >> original.mmHeight >> original.primary;
      } else if (kind == 'C') {
        CrtcState c;
        int rotation = 0;
        std::size_t count = 0;
        in >> c.crtc >> c.x >> c.y >> c.mode >> rotation >> count;
        c.rotation = static_cast<Rotation>(rotation);
        for (std::size_t i = 0; i < count && i < 64; ++i) {
          RROutput o = 0;
          in >> o;
          c.outputs.push_back(o);
        }
        if (in) original.crtcs.push_back(std::move(c));
      } else if (kind == '+' || kind == '-') {
        Atom a = 0;
        in >> a;
        if (kind == '+') {
          monitors.insert(a);
        } else {
          monitors.erase(a);
        }
      } else if (kind == 'D') {
        int d = 0;
        in >> d;
        dirty = d != 0;
      }
    }
  }
  if (!monitors.empty() || dirty) {
    const char* name = std::getenv(kWatchdogDisplayVar);
    Display* display = XOpenDisplay(name != nullptr && *name != 0 ? name : nullptr);
    if (display != nullptr) {
      installX11ErrorHandlers();
      Window root = DefaultRootWindow(display);
      {
        XErrorTrap trap(display);
        for (Atom a : monitors) XRRDeleteMonitor(display, root, a);
        trap.sync();
      }
      if (dirty) restoreDesktop(display, root, original);
      XCloseDisplay(display);
    }
  }
  ::_exit(0);
}

struct WatchdogEntry {
  WatchdogEntry() {
    const char* v = std::getenv(kWatchdogVar);
    if (v != nullptr && std::strcmp(v, "1") == 0) runWatchdog();
  }
} watchdogEntry;

}  // namespace

}  // namespace orv::platform::linux_::internal
