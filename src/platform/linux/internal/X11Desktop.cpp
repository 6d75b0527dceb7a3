/*
 * Saves the RandR state of a screen in plain structs, compares it, puts it back, and has a helper
 * process do the same once the program has ended. DesktopWatchdog::start() spawns this executable
 * again with an environment variable set; the static object at the end notices it before main()
 * and enters runWatchdog(), which does not return. From then on the reporting methods write text
 * lines to a socket, and the helper keeps the sets those lines describe. At end of file it opens a
 * connection of its own and undoes what is still recorded.
 */
#include "platform/linux/internal/X11Desktop.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "platform/linux/X11Errors.h"
#include "platform/linux/internal/X11Handles.h"
#include "platform/linux/internal/X11Outputs.h"

extern char** environ;

namespace orv::platform::linux_::internal {

namespace {

// The watchdog is this same program, started again with this variable set: it never
// reaches main() (see the initializer at the end of this file).
constexpr const char* kWatchdogVar = "ORV_X11_DESKTOP_WATCHDOG";
// The server's name travels in the environment too, as argv carries just a process title;
// runWatchdog() reads it once there is something to undo.
constexpr const char* kWatchdogDisplayVar = "ORV_X11_DESKTOP_WATCHDOG_DISPLAY";

}  // namespace

// Reads without changing anything. A reply that fails leaves zeros or an empty list instead of an
// error, so a caller has to expect a width of 0.
DesktopState readDesktop(Display* display, Window root) {
  DesktopState state;
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(display, root, &attrs) != 0) {
    state.width = attrs.width;
    state.height = attrs.height;
  }
  // attrs stays zeroed when the request fails, so the default screen stands in. The millimetres
  // come from Xlib's local copy of the screen, not from a request.
  const int screen =
      XScreenNumberOfScreen(attrs.screen != nullptr ? attrs.screen : DefaultScreenOfDisplay(display));
  state.mmWidth = DisplayWidthMM(display, screen);
  state.mmHeight = DisplayHeightMM(display, screen);
  state.primary = XRRGetOutputPrimary(display, root);
  // The Current variant returns what the server already knows; the plain one may make it probe the
  // hardware, which can be slow.
  x11::ResourcesPtr res(XRRGetScreenResourcesCurrent(display, root));
  for (int i = 0; res && i < res->ncrtc; ++i) {
    x11::CrtcInfoPtr info(XRRGetCrtcInfo(display, res.get(), res->crtcs[i]));
    // A CRTC without mode or outputs is dark. Leaving it out lets sameDesktop() notice a CRTC that
    // was switched on or off by the length of the list.
    if (!info || info->mode == None || info->noutput <= 0) continue;
    CrtcState c;
    c.crtc = res->crtcs[i];
    c.x = info->x;
    c.y = info->y;
    c.mode = info->mode;
    c.rotation = info->rotation;
    c.outputs.assign(info->outputs, info->outputs + info->noutput);
    state.crtcs.push_back(std::move(c));
  }
  int n = 0;
  x11::MonitorsPtr monitors(XRRGetMonitors(display, root, True, &n));
  for (int i = 0; monitors && i < n; ++i) {
    const XRRMonitorInfo& m = monitors.get()[i];
    // Monitors that list outputs are skipped; those the server derives from CRTCs follow them by
    // themselves.
    if (m.noutput > 0) continue;
    state.monitors.push_back({m.name, m.x, m.y, m.width, m.height, m.mwidth, m.mheight, m.primary != 0});
  }
  return state;
}

namespace {

// The output list takes no part in the comparison: id, place, mode and rotation decide.
bool sameCrtc(const CrtcState& a, const CrtcState& b) {
  return a.crtc == b.crtc && a.x == b.x && a.y == b.y && a.mode == b.mode && a.rotation == b.rotation;
}

// Millimetres and the primary flag do not count here; the rectangle alone decides whether a
// monitor has to go back.
bool samePlace(const MonitorState& a, const MonitorState& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The pointer leads into s.monitors, so it holds while `s` lives unchanged; null when no monitor
// has that name.
const MonitorState* findMonitor(const DesktopState& s, Atom name) {
  for (const auto& m : s.monitors) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

// Makes a monitor without outputs, hence the count of 0. The name has to be free, so
// restoreDesktop() deletes the old monitor first.
void setMonitor(Display* display, Window root, const MonitorState& m) {
  x11::MonitorsPtr info(XRRAllocateMonitor(display, 0));
  if (!info) return;
  info->name = m.name;
  info->primary = m.primary ? True : False;
  info->automatic = False;
  info->x = m.x;
  info->y = m.y;
  info->width = m.width;
  info->height = m.height;
  info->mwidth = m.mmWidth;
  info->mheight = m.mmHeight;
  XRRSetMonitor(display, root, info.get());
}

}  // namespace

bool sameDesktop(const DesktopState& now, const DesktopState& state) {
  if (now.width != state.width || now.height != state.height || now.primary != state.primary ||
      now.crtcs.size() != state.crtcs.size()) {
    return false;
  }
  // Matching by index works because readDesktop() fills both lists in the order of the server's
  // CRTC list.
  for (std::size_t i = 0; i < now.crtcs.size(); ++i) {
    if (!sameCrtc(now.crtcs[i], state.crtcs[i])) return false;
  }
  for (const auto& m : state.monitors) {
    const auto* n = findMonitor(now, m.name);
    if (n != nullptr && !samePlace(*n, m)) return false;
  }
  return true;
}

void unscaleCrtcs(Display* display, Window root, const std::vector<RRCrtc>& crtcs) {
  if (crtcs.empty()) return;
  XTransform identity{};
  // XTransform holds 16.16 fixed-point numbers, so 1 is stored as 65536; the zeros elsewhere mean
  // no shift, shear or perspective.
  identity.matrix[0][0] = identity.matrix[1][1] = identity.matrix[2][2] = XDoubleToFixed(1);
  for (RRCrtc crtc : crtcs)
    XRRSetCrtcTransform(display, crtc, &identity, const_cast<char*>("nearest"), nullptr, 0);
  x11::ResourcesPtr res(XRRGetScreenResourcesCurrent(display, root));
  for (RRCrtc crtc : crtcs) {
    x11::CrtcInfoPtr c(res ? XRRGetCrtcInfo(display, res.get(), crtc) : nullptr);
    // A dark CRTC has nothing to set again; its new transform waits until somebody lights it.
    if (!c || c->mode == None) continue;
    // The values just read go straight back, so the pending transform is the one thing that
    // changes.
    XRRSetCrtcConfig(display, res.get(), crtc, CurrentTime, c->x, c->y, c->mode, c->rotation, c->outputs,
                     c->noutput);
  }
}

base::Result<void> restoreDesktop(Display* display, Window root, const DesktopState& state) {
  XErrorTrap trap(display);
  const DesktopState now = readDesktop(display, root);
  // Grow first so that every CRTC fits while they move, then shrink to the old size.
  const int growW = std::max(now.width, state.width), growH = std::max(now.height, state.height);
  // With 1920x1080 now and 1280x1440 saved, this asks for 1920x1440 and the last step for
  // 1280x1440. No resize is sent when the present size already covers both.
  if (growW != now.width || growH != now.height)
    XRRSetScreenSize(display, root, growW, growH, now.mmWidth, now.mmHeight);
  x11::ResourcesPtr res(XRRGetScreenResourcesCurrent(display, root));
  for (const auto& c : state.crtcs) {
    if (!res) break;
    bool same = false;
    // Unlike in sameDesktop(), the position in the list does not matter: one equal CRTC anywhere
    // in `now` is enough to skip this one.
    for (const auto& n : now.crtcs) same = same || sameCrtc(n, c);
    if (same) continue;
    // The Xlib call takes a non-const pointer while `state` is const, hence the copy.
    auto outputs = c.outputs;
    XRRSetCrtcConfig(display, res.get(), c.crtc, CurrentTime, c.x, c.y, c.mode, c.rotation, outputs.data(),
                     static_cast<int>(outputs.size()));
  }
  // Another program's monitors that we pushed aside go back, if they are still there.
  for (const auto& m : state.monitors) {
    const auto* n = findMonitor(now, m.name);
    if (n == nullptr || samePlace(*n, m)) continue;
    XRRDeleteMonitor(display, root, m.name);
    setMonitor(display, root, m);
  }
  // Asked afresh instead of taken from `now`, so that the answer includes the effect of the
  // requests above.
  if (XRRGetOutputPrimary(display, root) != state.primary) XRRSetOutputPrimary(display, root, state.primary);
  // A state that was never filled has size 0, which is no size to ask for.
  if (state.width > 0 && state.height > 0 && (growW != state.width || growH != state.height)) {
    XRRSetScreenSize(display, root, state.width, state.height, state.mmWidth, state.mmHeight);
  }
  return trap.check("restoring the desktop");
}

// Closing the socket is itself the message: read() in the helper returns 0 and it undoes whatever
// is recorded at that moment. What should stay must have been reported as removed or released
// before.
DesktopWatchdog::~DesktopWatchdog() {
  if (fd_ >= 0) ::close(fd_);  // the watchdog sees the end and does what is left
  if (pid_ > 0) {
    // Reap it without waiting for it: it ends on its own once it has finished.
    int status = 0;
    ::waitpid(pid_, &status, WNOHANG);
  }
}

base::Result<void> DesktopWatchdog::start(const std::string& displayName, const DesktopState& original) {
  // While the helper runs, a second call keeps the desktop given first; setOriginal() is the way
  // to replace it.
  if (fd_ >= 0) return {};
  int fds[2];
  // Both ends are close-on-exec. If the helper inherited the program's end, it would hold its own
  // input open and never read end of file.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return base::makeError(base::Errc::unavailable,
                           std::string("cannot start the desktop watchdog: ") + std::strerror(errno));
  }

  std::vector<std::string> envText;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    // 24 is the length of the prefix both variable names share, so inherited copies are dropped
    // and the child finds one value of each.
    if (std::strncmp(*e, "ORV_X11_DESKTOP_WATCHDOG", 24) == 0) continue;
    envText.emplace_back(*e);
  }
  envText.push_back(std::string(kWatchdogVar) + "=1");
  envText.push_back(std::string(kWatchdogDisplayVar) + "=" + displayName);
  std::vector<char*> envp;
  // The pointers lead into the strings of envText, so they are taken once that vector has stopped
  // growing; a later push_back could leave them dangling.
  for (auto& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string arg0 = "orvelline-desktop-watchdog";
  char* argv[] = {arg0.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 0);  // dup2 clears close-on-exec
  pid_t pid = -1;
  // /proc/self/exe is the running executable itself, whatever path or directory it was started
  // from.
  const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // posix_spawn returns its error number instead of setting errno, so rc is what goes to
  // strerror().
  if (rc != 0) {
    ::close(fds[0]);
    return base::makeError(base::Errc::unavailable,
                           std::string("cannot start the desktop watchdog: ") + std::strerror(rc));
  }
  // Set before setOriginal(), because send() drops everything while fd_ is negative.
  fd_ = fds[0];
  pid_ = pid;
  setOriginal(original);
  return {};
}

// The desktop in lines: "S" (framebuffer and primary; it starts a new state), one "C" per
// CRTC and one "M" per monitor of another program.
void DesktopWatchdog::setOriginal(const DesktopState& original) {
  std::ostringstream s;
  // A framebuffer of 1920x1080 pixels and 508x286 mm with primary output 66 becomes "S 1920 1080
  // 508 286 66".
  s << "S " << original.width << ' ' << original.height << ' ' << original.mmWidth << ' ' << original.mmHeight
    << ' ' << original.primary << '\n';
  for (const auto& c : original.crtcs) {
    // The number of outputs goes before the outputs themselves, so the reader knows how many to
    // take from the line.
    s << "C " << c.crtc << ' ' << c.x << ' ' << c.y << ' ' << c.mode << ' ' << c.rotation << ' '
      << c.outputs.size();
    for (auto o : c.outputs) s << ' ' << o;
    s << '\n';
  }
  for (const auto& m : original.monitors) {
    // The atom's number is enough: both processes talk to the same server, where it stands for the
    // same name.
    s << "M " << m.name << ' ' << m.x << ' ' << m.y << ' ' << m.width << ' ' << m.height << ' ' << m.mmWidth
      << ' ' << m.mmHeight << ' ' << (m.primary ? 1 : 0) << '\n';
  }
  send(s.str());
}

// In these one-line messages "+" or a capital adds an entry to the helper's sets and "-" or the
// small letter removes it, while "D" carries its value. Letters and field order have to match the
// parser in runWatchdog().
void DesktopWatchdog::monitorAdded(Atom name) { send("+ " + std::to_string(name) + "\n"); }
void DesktopWatchdog::monitorRemoved(Atom name) { send("- " + std::to_string(name) + "\n"); }
void DesktopWatchdog::setDirty(bool dirty) { send(dirty ? "D 1\n" : "D 0\n"); }
void DesktopWatchdog::crtcTaken(RRCrtc crtc, RROutput output) {
  send("R " + std::to_string(crtc) + " " + std::to_string(output) + "\n");
}
void DesktopWatchdog::crtcReleased(RRCrtc crtc) { send("r " + std::to_string(crtc) + "\n"); }
void DesktopWatchdog::modeAdded(RROutput output, RRMode mode) {
  send("O " + std::to_string(output) + " " + std::to_string(mode) + "\n");
}
void DesktopWatchdog::crtcScaled(RRCrtc crtc, bool scaled) {
  send((scaled ? "T " : "t ") + std::to_string(crtc) + "\n");
}
void DesktopWatchdog::modeRemoved(RROutput output, RRMode mode) {
  send("o " + std::to_string(output) + " " + std::to_string(mode) + "\n");
}

void DesktopWatchdog::send(const std::string& line) {
  if (fd_ < 0) return;
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    // send() may take part of the text, so the loop goes on from there. MSG_NOSIGNAL turns a write
    // to a closed peer into an error instead of a SIGPIPE that could end the program.
    const ssize_t n = ::send(fd_, p, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // the watchdog has gone: nothing more to tell it
      ::close(fd_);
      // From here running() is false, later reports are dropped, and start() may spawn a new
      // helper.
      fd_ = -1;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

namespace {

// The watchdog process: reads what the program tells it until the program's end closes
// the socket, then switches our CRTCs off, deletes the monitors left, unscales what we
// scaled, restores the desktop if it was changed and deletes our modes (a mode in use
// cannot go).
[[noreturn]] void runWatchdog() {
  ::setsid();  // out of the terminal's process group: a Ctrl-C there must not stop it first
  // Hold no descriptor of the program's: a pipe kept open here would hide its end.
  ::close_range(3, ~0u, 0);
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  // These variables hold what the program has reported and not yet taken back; `dirty` decides
  // whether `original` is restored at the end.
  DesktopState original;
  std::set<Atom> monitors;
  std::map<RRCrtc, RROutput> crtcs;
  std::set<std::pair<RROutput, RRMode>> modes;
  std::set<RRCrtc> scaled;
  bool dirty = false;
  // Keeps a line whose newline has not arrived yet: a stream socket may deliver "+ 412" as "+ 4"
  // and then "12".
  std::string pending;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the other end is closed. That comes even after SIGKILL, since the kernel closes a
    // dead process's sockets.
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t eol;
    while ((eol = pending.find('\n')) != std::string::npos) {
      std::istringstream in(pending.substr(0, eol));
      pending.erase(0, eol + 1);
      char kind = 0;
      in >> kind;
      if (kind == 'S') {
        // Also drops the CRTCs and monitors of the state before, so the "C" and "M" lines have to
        // follow their "S".
        original = DesktopState{};
        dirty = false;
        in >> original.width >> original.height >> original.mmWidth >> original.mmHeight >> original.primary;
      } else if (kind == 'M') {
        MonitorState m;
        int primary = 0;
        in >> m.name >> m.x >> m.y >> m.width >> m.height >> m.mmWidth >> m.mmHeight >> primary;
        m.primary = primary != 0;
        if (in && original.monitors.size() < 64) original.monitors.push_back(m);
      } else if (kind == 'C') {
        CrtcState c;
        int rotation = 0;
        std::size_t count = 0;
        in >> c.crtc >> c.x >> c.y >> c.mode >> rotation >> count;
        c.rotation = static_cast<Rotation>(rotation);
        // Takes at most 64 outputs whatever the count says. If a number is missing, `in` fails and
        // the CRTC is not stored.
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
      } else if (kind == 'R' || kind == 'r') {
        RRCrtc c = 0;
        RROutput o = 0;
        in >> c;
        if (kind == 'r') {
          crtcs.erase(c);
        } else if (in >> o && crtcs.size() < 64) {
          crtcs[c] = o;
        }
      } else if (kind == 'O' || kind == 'o') {
        std::pair<RROutput, RRMode> m;
        in >> m.first >> m.second;
        if (!in) continue;
        if (kind == 'o') {
          modes.erase(m);
        } else if (modes.size() < 64) {
          modes.insert(m);
        }
      } else if (kind == 'T' || kind == 't') {
        RRCrtc c = 0;
        in >> c;
        if (kind == 't') {
          scaled.erase(c);
        } else if (in && scaled.size() < 64) {
          scaled.insert(c);
        }
      } else if (kind == 'D') {
        int d = 0;
        in >> d;
        dirty = d != 0;
      }
    }
  }
  // With nothing recorded the helper leaves without connecting, so an orderly end costs the server
  // no request.
  if (!monitors.empty() || dirty || !crtcs.empty() || !modes.empty() || !scaled.empty()) {
    // An empty name makes openDisplay() use $DISPLAY, which came along in the copied environment.
    const char* name = std::getenv(kWatchdogDisplayVar);
    x11::DisplayPtr display = x11::openDisplay(name != nullptr ? name : "");
    if (display) {
      Window root = DefaultRootWindow(display.get());
      // Whatever is gone already is no failure, and nobody is left to tell of one.
      {
        XErrorTrap trap(display.get());
        switchOffCrtcs(display.get(), root, {crtcs.begin(), crtcs.end()});
        for (Atom a : monitors) XRRDeleteMonitor(display.get(), root, a);
        unscaleCrtcs(display.get(), root, {scaled.begin(), scaled.end()});
        (void)trap.check("switching off");
      }
      if (dirty) (void)restoreDesktop(display.get(), root, original);
      XErrorTrap trap(display.get());
      deleteModes(display.get(), {modes.begin(), modes.end()});
      (void)trap.check("deleting modes");
    }
  }
  ::_exit(0);
}

// In the ordinary program the variable is absent and this does nothing. Static objects of other
// translation units may be built before or after this one, so runWatchdog() must not rely on them.
struct WatchdogEntry {
  WatchdogEntry() {
    const char* v = std::getenv(kWatchdogVar);
    if (v != nullptr && std::strcmp(v, "1") == 0) runWatchdog();
  }
} watchdogEntry;

}  // namespace

}  // namespace orv::platform::linux_::internal
