#pragma once
// The registered reconfiguration handlers of a display-system backend. Handlers are
// called outside the list's lock, so a handler may register or unregister others.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/DisplaySystem.h"

namespace orv::platform::internal {

class HandlerList : public std::enable_shared_from_this<HandlerList> {
 public:
  DisplaySubscription add(ReconfigurationHandler handler) {
    std::lock_guard lock(mutex_);
    auto key = next_++;
    handlers_.emplace(key, std::make_shared<ReconfigurationHandler>(std::move(handler)));
    return DisplaySubscription([weak = weak_from_this(), key] {
      if (auto self = weak.lock()) {
        std::lock_guard inner(self->mutex_);
        self->handlers_.erase(key);
      }
    });
  }

  void notify(DisplayId display, std::uint32_t flags) {
    std::vector<std::shared_ptr<ReconfigurationHandler>> copy;
    {
      std::lock_guard lock(mutex_);
      for (auto& [key, h] : handlers_) copy.push_back(h);
    }
    for (auto& h : copy) (*h)(display, flags);
  }

  bool empty() const {
    std::lock_guard lock(mutex_);
    return handlers_.empty();
  }

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, std::shared_ptr<ReconfigurationHandler>> handlers_;
};

}  // namespace orv::platform::internal
