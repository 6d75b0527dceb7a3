/*
 * Talks to logind over the system bus: blocking calls on one shared connection, and sleep notices
 * on a connection of their own. The calls hold mutex_ while they take the connection from bus(),
 * which opens it on first use and replaces it once it has closed. A SleepSignalWatch owns a thread
 * that polls its bus connection together with an eventfd and reconnects after a break. Its
 * destructor signals the eventfd and joins the thread before it releases the connection.
 */
#include "platform/linux/internal/Logind.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace orv::platform::linux_ {
namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
// logind resolves "auto" to the session of the calling process.
constexpr const char* kOwnSessionPath = "/org/freedesktop/login1/session/auto";
constexpr const char* kSession = "org.freedesktop.login1.Session";
// A logind that does not answer within this time is treated as absent, so that no caller
// (the main thread among them) waits for the bus's default of 25 s.
constexpr std::uint64_t kCallTimeoutUs = 2'000'000;

// Frees the error's strings on every way out of a call. busError copies the message, so its result
// outlives this object.
struct BusError {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&e); }
};

struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// Sends what is still queued before it closes the connection and drops the reference.
struct BusClose {
  void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
using BusPtr = std::unique_ptr<sd_bus, BusClose>;
struct SlotUnref {
  void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotUnref>;

// Prefers the message the bus sent; without one, `r` is a negative errno value, hence the -r.
base::Error busError(const char* what, int r, const BusError& err) {
  std::string text = what;
  text += ": ";
  text += err.e.message != nullptr ? err.e.message : std::strerror(-r);
  return base::makeError(base::Errc::unavailable, std::move(text));
}

}  // namespace

Logind::Logind() = default;

Logind::~Logind() {
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

// The caller must hold mutex_ and keep it while it uses the result: the connection stays owned by
// this object, and a later call may replace it.
base::Result<sd_bus*> Logind::bus() {
  if (bus_ != nullptr && sd_bus_is_open(bus_) > 0) return bus_;
  if (bus_ != nullptr) {
    sd_bus_close_unref(bus_);
    bus_ = nullptr;
  }
  sd_bus* opened = nullptr;
  int r = sd_bus_open_system_with_description(&opened, "orvelline");
  if (r < 0) return base::makeError(base::Errc::unavailable, std::string("system bus: ") + std::strerror(-r));
  // Applies to each call on this connection that sets no time-out of its own.
  sd_bus_set_method_call_timeout(opened, kCallTimeoutUs);
  bus_ = opened;
  return bus_;
}

base::Status Logind::reachable() {
  std::lock_guard lock(mutex_);
  auto b = bus();
  if (!b) return b.error();
  BusError err;
  // An open bus does not show that logind is there; Ping has to be answered by the service itself.
  int r = sd_bus_call_method(*b, kService, kManagerPath, "org.freedesktop.DBus.Peer", "Ping", &err.e, nullptr,
                             "");
  if (r < 0) return busError("logind", r, err);
  return base::Status::success();
}

// The caller owns the returned descriptor. logind keeps the inhibitor in force until the last copy
// is closed, so closing it is how the lock is released.
base::Result<int> Logind::inhibit(std::string_view what, std::string_view who, std::string_view why,
                                  std::string_view mode) {
  std::lock_guard lock(mutex_);
  auto b = bus();
  if (!b) return b.error();
  BusError err;
  sd_bus_message* raw = nullptr;
  // sd-bus takes C strings, and a string_view need not end in a zero byte.
  const std::string w(what), o(who), y(why), m(mode);
  int r = sd_bus_call_method(*b, kService, kManagerPath, kManager, "Inhibit", &err.e, &raw, "ssss", w.c_str(),
                             o.c_str(), y.c_str(), m.c_str());
  MessagePtr reply(raw);
  if (r < 0) return busError("logind Inhibit", r, err);
  int fd = -1;
  r = sd_bus_message_read(reply.get(), "h", &fd);
  if (r < 0) return base::makeError(base::Errc::protocol, "logind Inhibit: unexpected reply");
  // The descriptor belongs to the message; keep a copy of our own.
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) return base::makeError(base::Errc::io, std::string("dup: ") + std::strerror(errno));
  return own;
}

base::Status Logind::setBrightness(std::string_view subsystem, std::string_view name, std::uint32_t value) {
  std::lock_guard lock(mutex_);
  auto b = bus();
  if (!b) return b.error();
  BusError err;
  const std::string s(subsystem), n(name);
  int r = sd_bus_call_method(*b, kService, kOwnSessionPath, kSession, "SetBrightness", &err.e, nullptr, "ssu",
                             s.c_str(), n.c_str(), value);
  if (r < 0) return busError("logind SetBrightness", r, err);
  return base::Status::success();
}

std::optional<bool> Logind::lidClosed() {
  std::lock_guard lock(mutex_);
  auto b = bus();
  if (!b) return std::nullopt;
  BusError err;
  // sd-bus stores a D-Bus boolean as an int; a bool would be too small for what it writes.
  int closed = 0;
  int r =
      sd_bus_get_property_trivial(*b, kService, kManagerPath, kManager, "LidClosed", &err.e, 'b', &closed);
  // No value means the state is unknown, whether the bus, logind or the property failed; it does
  // not mean an open lid.
  if (r < 0) return std::nullopt;
  return closed != 0;
}

namespace {

// The thread that receives PrepareForSleep. Its connection is touched by that thread only
// once it runs (before, by the constructing thread alone).
class SleepSignalWatch final : public NoticeWatch {
 public:
  explicit SleepSignalWatch(std::function<void(bool)> onSignal) : onSignal_(std::move(onSignal)) {}
  // Must not run on the watch's own thread, so `onSignal` may not destroy the watch: join() would
  // wait for itself. When begin() failed there is no thread, and only the resources are released.
  ~SleepSignalWatch() override {
    if (thread_.joinable()) {
      // Nothing reads the eventfd, so it stays readable once written; a stop that comes while the
      // thread is busy in the callback is seen at its next wait.
      const std::uint64_t one = 1;
      (void)!::write(stop_, &one, sizeof one);
      thread_.join();
    }
    slot_.reset();  // before its connection
    bus_.reset();
    if (stop_ >= 0) ::close(stop_);
  }
  SleepSignalWatch(const SleepSignalWatch&) = delete;
  SleepSignalWatch& operator=(const SleepSignalWatch&) = delete;

  // The first connection is made on the caller's thread, so a missing bus is reported at once
  // instead of being retried unseen. The thread starts last because run() reads stop_, bus_ and
  // slot_ without a lock.
  base::Status begin() {
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_ < 0) return base::makeError(base::Errc::io, std::string("eventfd: ") + std::strerror(errno));
    if (auto connected = connect(); !connected) return connected;
    thread_ = std::thread([this] { run(); });
    return base::Status::success();
  }

 private:
  base::Status connect() {
    sd_bus* opened = nullptr;
    int r = sd_bus_open_system_with_description(&opened, "orvelline-sleep");
    if (r < 0)
      return base::makeError(base::Errc::unavailable, std::string("system bus: ") + std::strerror(-r));
    // Kept in locals until the match is in place, so a set bus_ implies a subscription. The match
    // holds `this`, so the object must stay at its address.
    BusPtr bus(opened);
    sd_bus_slot* slot = nullptr;
    r = sd_bus_match_signal(bus.get(), &slot, kService, kManagerPath, kManager, "PrepareForSleep",
                            &SleepSignalWatch::received, this);
    if (r < 0) {
      return base::makeError(base::Errc::unavailable,
                             std::string("logind PrepareForSleep: ") + std::strerror(-r));
    }
    slot_.reset(slot);
    bus_ = std::move(bus);
    return base::Status::success();
  }

  // Called from sd_bus_process on the watch's thread, so `onSignal_` holds up further signals
  // while it runs. The flag is true before the system sleeps and false after it wakes.
  static int received(sd_bus_message* m, void* userdata, sd_bus_error*) {
    int start = 0;
    if (sd_bus_message_read(m, "b", &start) < 0) return 0;  // not the signal's form: ignored
    static_cast<SleepSignalWatch*>(userdata)->onSignal_(start != 0);
    return 0;
  }

  void disconnect() {
    slot_.reset();
    bus_.reset();
  }

  // Waits for the stop or for `milliseconds` (-1: no limit), alongside `busFd` when it is
  // given; true when the watch is to stop.
  bool wait(int milliseconds, int busFd = -1, short busEvents = 0) {
    // Without a bus descriptor only the first entry is polled. After a failed or interrupted poll
    // `revents` is still 0, so the result is false and run() goes round again.
    pollfd fds[2] = {{stop_, POLLIN, 0}, {busFd, busEvents, 0}};
    if (::poll(fds, busFd >= 0 ? 2 : 1, milliseconds) < 0 && errno != EINTR) {
      // Nothing to wait on any more; retry slowly rather than spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return (fds[0].revents & POLLIN) != 0;
  }

  // Milliseconds until the bus wants to be processed again; -1 for no time-out.
  int busTimeout() {
    std::uint64_t until = 0;
    // The value is a point in time on CLOCK_MONOTONIC in microseconds, not a duration, so the same
    // clock is subtracted below.
    if (sd_bus_get_timeout(bus_.get(), &until) < 0 || until == UINT64_MAX) return -1;
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t now =
        static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
    if (until <= now) return 0;
    // Rounds up, as 1500 µs must become 2 ms; rounding down would make the last fraction a
    // time-out of 0 and the loop would spin. The cap of one minute keeps the value within an int,
    // and waking early merely leads to another wait.
    return static_cast<int>(std::min<std::uint64_t>((until - now + 999) / 1000, 60'000));
  }

  void run() {
    constexpr int kReconnectMs = static_cast<int>(Logind::kReconnectSeconds * 1000);
    for (;;) {
      if (!bus_) {
        // The pause before reconnecting is also a wait for the stop, so destroying the watch need
        // not sit it out.
        if (wait(kReconnectMs)) return;
        if (!connect()) continue;
      }
      int r = 0;
      do {
        // Each call handles at most one message. Repeating until 0 matters because messages
        // already read into sd-bus's queue would not wake poll.
        r = sd_bus_process(bus_.get(), nullptr);
      } while (r > 0);
      // A failure of sd_bus_process is carried over as a negative value, so both failures take the
      // same way to disconnect().
      const int events = r < 0 ? r : sd_bus_get_events(bus_.get());
      if (events < 0) {  // the connection broke
        disconnect();
        continue;
      }
      if (wait(busTimeout(), sd_bus_get_fd(bus_.get()), static_cast<short>(events))) return;
    }
  }

  const std::function<void(bool)> onSignal_;
  int stop_ = -1;
  // Null while disconnected, which is what run() tests. Declared before slot_, so that the slot is
  // also destroyed first.
  BusPtr bus_;
  SlotPtr slot_;
  std::thread thread_;
};

}  // namespace

base::Result<std::unique_ptr<NoticeWatch>> Logind::watchPrepareForSleep(std::function<void(bool)> onSignal) {
  auto watch = std::make_unique<SleepSignalWatch>(std::move(onSignal));
  // On failure `watch` is destroyed here, with no thread started.
  if (auto begun = watch->begin(); !begun) return begun.error();
  return std::unique_ptr<NoticeWatch>(std::move(watch));
}

}  // namespace orv::platform::linux_
