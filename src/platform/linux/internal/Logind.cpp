#include "platform/linux/internal/Logind.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>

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

struct BusError {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&e); }
};

struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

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

base::Result<sd_bus*> Logind::bus() {
  if (bus_ != nullptr && sd_bus_is_open(bus_) > 0) return bus_;
  if (bus_ != nullptr) {
    sd_bus_close_unref(bus_);
    bus_ = nullptr;
  }
  sd_bus* opened = nullptr;
  int r = sd_bus_open_system_with_description(&opened, "orvelline");
  if (r < 0) return base::makeError(base::Errc::unavailable, std::string("system bus: ") + std::strerror(-r));
  sd_bus_set_method_call_timeout(opened, kCallTimeoutUs);
  bus_ = opened;
  return bus_;
}

base::Status Logind::reachable() {
  std::lock_guard lock(mutex_);
  auto b = bus();
  if (!b) return b.error();
  BusError err;
  int r = sd_bus_call_method(*b, kService, kManagerPath, "org.freedesktop.DBus.Peer", "Ping", &err.e, nullptr,
                             "");
  if (r < 0) return busError("logind", r, err);
  return base::Status::success();
}

base::Result<int> Logind::inhibit(std::string_view what, std::string_view who, std::string_view why,
                                  std::string_view mode) {
  std::lock_guard lock(mutex_);
  auto b = bus();
  if (!b) return b.error();
  BusError err;
  sd_bus_message* raw = nullptr;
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
  int closed = 0;
  int r =
      sd_bus_get_property_trivial(*b, kService, kManagerPath, kManager, "LidClosed", &err.e, 'b', &closed);
  if (r < 0) return std::nullopt;
  return closed != 0;
}

}  // namespace orv::platform::linux_
