#pragma once
// Power of the machine: assertions that keep it awake, which source powers it, whether
// its lid is closed, notices when the power sources change, and notices of the machine's
// own sleep and wake.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/Queue.h"
#include "base/Result.h"
#include "platform/NoticeWatch.h"

namespace orv::platform {

using AssertionId = std::uint32_t;

enum class PowerSourceType { ac, battery, ups };

// What watchSleep() reports.
struct SleepHandlers {
  // The machine is about to sleep. It waits for the handler to return and then for
  // Power::kSleepGrace, so that what the handler started (a goodbye to a peer, sent from
  // another queue) goes out before the network does.
  std::function<void()> willSleep;
  // The machine woke from a sleep.
  std::function<void()> didWake;
};

class Power {
 public:
  virtual ~Power() = default;

  // An assertion of the named type ("PreventUserIdleSystemSleep") with the reason that the
  // system shows; nothing when it could not be taken. It holds until released. Any thread.
  virtual std::optional<AssertionId> createAssertion(std::string_view type, std::string_view reason) = 0;
  // Declares that the user is active now (the idle timers restart) and holds that until
  // released; nothing when it could not be declared. Any thread.
  virtual std::optional<AssertionId> declareUserActivity(std::string_view name) = 0;
  // Releases an assertion of either kind; an unknown id is ignored. Any thread.
  virtual void releaseAssertion(AssertionId id) = 0;

  // The source that powers the machine now; nothing when the system cannot tell.
  virtual std::optional<PowerSourceType> providingSource() = 0;
  // Whether the lid is closed; nothing when the machine has no lid or cannot tell.
  virtual std::optional<bool> lidClosed() = 0;

  // Starts notices: onChange runs, on a thread of the backend, after every change of the
  // power sources, for the rest of the backend's life. An error when notices cannot be had
  // (nothing was started; a later call may try again). Call at most once with success.
  virtual base::Status watchSources(std::function<void()> onChange) = 0;

  // How long after willSleep returned the machine may still be held back from sleeping.
  static constexpr double kSleepGrace = 0.5;

  // Starts sleep notices: each handler runs on `queue` (which must outlive the watch), for
  // as long as the watch lives. While the machine is awake the backend holds a delay on
  // its sleep, so that willSleep runs before it sleeps. An error when the system gives no
  // sleep notices.
  virtual base::Result<std::unique_ptr<NoticeWatch>> watchSleep(base::Queue& queue,
                                                                SleepHandlers handlers) = 0;
};

}  // namespace orv::platform
