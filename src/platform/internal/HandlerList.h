#pragma once
// The registered reconfiguration handlers of a display-system backend: called outside the
// list's lock from whichever thread reports a change, so a handler may register or
// unregister others.

#include <cstdint>

#include "base/Signal.h"
#include "platform/DisplaySystem.h"

namespace orv::platform::internal {

using HandlerList = base::ConcurrentSignal<DisplayId, std::uint32_t>;

}  // namespace orv::platform::internal
