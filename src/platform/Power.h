#pragma once
// Power of the machine: assertions that keep it awake, which source powers it, whether
// its lid is closed, and notices when the power sources change.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/Result.h"

namespace orv::platform {

using AssertionId = std::uint32_t;

enum class PowerSourceType { ac, battery, ups };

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
};

}  // namespace orv::platform
