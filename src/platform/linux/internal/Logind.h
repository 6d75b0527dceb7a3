#pragma once
// The calls the backends make to systemd-logind over the system bus (sd-bus). The bus is
// the one $DBUS_SYSTEM_BUS_ADDRESS names, else the system's; it is opened at the first
// call and opened again after it broke. Any thread: the calls are serialised by one lock.
// The manager's sleep signals come on a connection of their own (watchPrepareForSleep).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "platform/NoticeWatch.h"

struct sd_bus;

namespace orv::platform::linux_ {

class Logind {
 public:
  Logind();
  ~Logind();
  Logind(const Logind&) = delete;
  Logind& operator=(const Logind&) = delete;

  // Whether logind answers on the bus now, and if not why (used once at start-up).
  base::Status reachable();
  // Manager.Inhibit(what, who, why, mode): the inhibitor lasts until the returned file
  // descriptor is closed (the caller owns it; it is close-on-exec).
  base::Result<int> inhibit(std::string_view what, std::string_view who, std::string_view why,
                            std::string_view mode);
  // Session.SetBrightness of the caller's own session: lets an unprivileged user set a
  // backlight of the seat ("backlight", "intel_backlight", raw value).
  base::Status setBrightness(std::string_view subsystem, std::string_view name, std::uint32_t value);
  // Manager.LidClosed; nothing when logind is not there or does not know.
  std::optional<bool> lidClosed();

  // Calls onSignal with the argument of every PrepareForSleep signal of the manager (true:
  // the machine is about to sleep; false: it woke), on a thread of the watch with a bus
  // connection of its own, until the watch goes. The match is in place when this returns;
  // after the bus broke the watch connects again every kReconnectSeconds. An error when
  // the bus cannot be reached now.
  static constexpr double kReconnectSeconds = 2.0;
  base::Result<std::unique_ptr<NoticeWatch>> watchPrepareForSleep(std::function<void(bool)> onSignal);

 private:
  base::Result<sd_bus*> bus();  // under mutex_

  std::mutex mutex_;
  sd_bus* bus_ = nullptr;
};

}  // namespace orv::platform::linux_
