#pragma once
// How a backend hands its notices to the owner's queue: each notice is posted there and
// runs only while the watch still lives. The watch stops the relay when it goes, so a
// notice already posted but not yet run is dropped too.

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "base/Queue.h"
#include "platform/NoticeWatch.h"

namespace orv::platform::internal {

class NoticeRelay : public std::enable_shared_from_this<NoticeRelay> {
 public:
  // `queue` must outlive the relay and the tasks posted to it.
  explicit NoticeRelay(base::Queue& queue) : queue_(queue) {}

  // Runs `fn` on the queue unless the relay was stopped by then. Any thread.
  void post(std::function<void()> fn) {
    queue_.async([self = shared_from_this(), fn = std::move(fn)] {
      if (self->active_.load()) fn();
    });
  }
  void stop() { active_.store(false); }
  bool active() const { return active_.load(); }
  base::Queue& queue() const { return queue_; }

 private:
  base::Queue& queue_;
  std::atomic<bool> active_{true};
};

// A watch that is nothing but its relay (plus whatever the backend keeps alive with it).
class RelayWatch : public NoticeWatch {
 public:
  explicit RelayWatch(std::shared_ptr<NoticeRelay> relay) : relay_(std::move(relay)) {}
  ~RelayWatch() override { relay_->stop(); }
  RelayWatch(const RelayWatch&) = delete;
  RelayWatch& operator=(const RelayWatch&) = delete;

 private:
  std::shared_ptr<NoticeRelay> relay_;
};

}  // namespace orv::platform::internal
