#pragma once
// The registered reconfiguration handlers of a display-system backend: a ConcurrentSignal
// under the names the backends use. Handlers are called outside its lock, so a handler may
// register or unregister others.

#include <cstdint>

#include "base/Signal.h"
#include "platform/DisplaySystem.h"

namespace orv::platform::internal {

class HandlerList {
 public:
  DisplaySubscription add(ReconfigurationHandler handler) { return signal_.subscribe(std::move(handler)); }
  void notify(DisplayId display, std::uint32_t flags) { signal_.notify(display, flags); }
  bool empty() const { return signal_.subscriberCount() == 0; }

 private:
  base::ConcurrentSignal<DisplayId, std::uint32_t> signal_;
};

}  // namespace orv::platform::internal
