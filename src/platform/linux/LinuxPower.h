#pragma once
// Power on Linux. Assertions are logind inhibitors ("idle" for the idle-sleep types and
// for user activity, "sleep" for PreventSystemSleep), each held by its file descriptor
// until released. The providing source comes from /sys/class/power_supply, the lid from
// logind's LidClosed, else from /proc/acpi/button/lid. Power-source changes are found by
// reading the power supplies every two seconds on a queue of the backend (the kernel's
// uevents reach a process only through udev, which containers and minimal systems lack).
//
// Sleep notices come from logind's PrepareForSleep signal. While the machine is awake the
// watch holds a "sleep" inhibitor in "delay" mode, so that logind waits for it: at the
// signal before a sleep the willSleep handler runs on its queue, and kSleepGrace after it
// returned the inhibitor is closed and the machine goes to sleep (logind goes on by itself
// after its InhibitDelayMaxSec, 5 s by default, should the queue be stuck). At the signal
// after the wake the inhibitor is taken again before didWake runs.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "base/Queue.h"
#include "platform/Power.h"

namespace orv::platform::linux_ {

class Logind;

struct LinuxPowerPaths {
  std::filesystem::path powerSupplies = "/sys/class/power_supply";
  std::filesystem::path lids = "/proc/acpi/button/lid";
};

class LinuxPower final : public Power {
 public:
  using Paths = LinuxPowerPaths;
  static constexpr double kPollSeconds = 2.0;

  // logind may be null (no inhibitors, lid from /proc only). pollQueue runs the source
  // watch; null: a serial queue of the backend's own.
  explicit LinuxPower(std::shared_ptr<Logind> logind, Paths paths = {}, base::Queue* pollQueue = nullptr);
  ~LinuxPower() override;

  std::optional<AssertionId> createAssertion(std::string_view type, std::string_view reason) override;
  std::optional<AssertionId> declareUserActivity(std::string_view name) override;
  void releaseAssertion(AssertionId id) override;
  // A line or USB supply that is online: ac; else a UPS that is online: ups; else a system
  // battery: battery; else nothing.
  std::optional<PowerSourceType> providingSource() override;
  std::optional<bool> lidClosed() override;
  base::Status watchSources(std::function<void()> onChange) override;
  base::Result<std::unique_ptr<NoticeWatch>> watchSleep(base::Queue& queue, SleepHandlers handlers) override;

  // The reason the sleep delay shows in logind's list of inhibitors.
  static constexpr const char* kSleepDelayReason = "Orvelline beendet die Sitzungen vor dem Ruhezustand";

  // Assertions held now.
  std::size_t heldAssertions();

 private:
  struct Watch;
  struct SleepWatch;

  std::optional<AssertionId> inhibit(const char* what, std::string_view why);

  std::shared_ptr<Logind> logind_;
  Paths paths_;
  std::unique_ptr<base::Queue> ownQueue_;
  base::Queue* pollQueue_;
  std::mutex mutex_;  // guards the fields below
  AssertionId nextId_ = 1;
  std::map<AssertionId, int> inhibitors_;  // id -> file descriptor
  std::shared_ptr<Watch> watch_;
};

}  // namespace orv::platform::linux_
