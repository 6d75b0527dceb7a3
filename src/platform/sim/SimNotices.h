#pragma once
// Notices a test plays: a sim backend keeps the handlers of its newest watch, and play()
// posts one of them to that watch's queue while the watch lives.

#include <functional>
#include <memory>
#include <mutex>

#include "base/Result.h"
#include "platform/internal/NoticeRelay.h"

namespace orv::platform::sim {

template <class Handlers>
class SimNotices {
 public:
  base::Result<std::unique_ptr<NoticeWatch>> watch(base::Queue& queue, Handlers handlers) {
    std::lock_guard lock(mutex_);
    ++watchCalls_;
    if (failing_) return base::makeError(base::Errc::unavailable, "sim: no notices");
    relay_ = std::make_shared<internal::NoticeRelay>(queue);
    handlers_ = std::move(handlers);
    return std::unique_ptr<NoticeWatch>(std::make_unique<internal::RelayWatch>(relay_));
  }

  // Posts the chosen handler (`&Handlers::didWake`) to the newest watch's queue.
  void play(std::function<void()> Handlers::*which) {
    std::shared_ptr<internal::NoticeRelay> relay;
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      relay = relay_;
      fn = handlers_.*which;
    }
    if (relay && relay->active() && fn) relay->post(std::move(fn));
  }

  // A watch lives.
  bool watched() const {
    std::lock_guard lock(mutex_);
    return relay_ && relay_->active();
  }
  int watchCalls() const {
    std::lock_guard lock(mutex_);
    return watchCalls_;
  }
  void setFailing(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<internal::NoticeRelay> relay_;
  Handlers handlers_;
  int watchCalls_ = 0;
  bool failing_ = false;
};

}  // namespace orv::platform::sim
