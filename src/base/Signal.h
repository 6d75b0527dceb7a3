#pragma once
// The one observer shape of the program: a list of subscribers, called in the order they
// subscribed. subscribe() returns a Subscription that unsubscribes when it is destroyed,
// so that a subscriber never hears of anything after its handle has gone; a handle may
// outlive the signal.
//
// Signal: one thread only (the owner's, usually the main queue). A subscriber may
// subscribe, unsubscribe (itself too) and notify again while it is being called; who
// subscribes during a notify hears from the next one on. (The call is notify(), not
// emit(): Qt, which the views use, defines `emit` as a macro.)
//
// ConcurrentSignal: the same for subscribers on any thread (a backend's notices come from
// its event thread). Subscribers are called outside its lock, so they may subscribe and
// unsubscribe while being called; a call that has already started on another thread may
// still finish after its handle has gone.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orv::base {

namespace internal {
class Slot {
 public:
  virtual ~Slot() = default;
  void cancel() {
    active_ = false;
    release();
  }
  bool active() const { return active_; }

 protected:
  virtual void release() = 0;  // drops the subscriber's function and what it holds

 private:
  std::atomic<bool> active_{true};
};
}  // namespace internal

class [[nodiscard]] Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::shared_ptr<internal::Slot> slot) : slot_(std::move(slot)) {}
  Subscription(Subscription&&) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  void cancel() {
    if (slot_) slot_->cancel();
    slot_.reset();
  }

 private:
  std::shared_ptr<internal::Slot> slot_;
};

namespace internal {

// The lock of a Signal, which lives on one thread: none.
struct NoLock {
  void lock() {}
  void unlock() {}
};

template <class Mutex, class... Args>
class BasicSignal {
 public:
  using Function = std::function<void(const Args&...)>;

  BasicSignal() = default;
  BasicSignal(const BasicSignal&) = delete;
  BasicSignal& operator=(const BasicSignal&) = delete;

  Subscription subscribe(Function fn) {
    auto slot = std::make_shared<TypedSlot>(std::move(fn));
    std::lock_guard lock(mutex_);
    prune();
    slots_.push_back(slot);
    return Subscription(std::move(slot));
  }

  void notify(const Args&... args) {
    std::vector<std::shared_ptr<TypedSlot>> current;
    {
      std::lock_guard lock(mutex_);
      prune();
      current = slots_;  // subscribers may change the list meanwhile
    }
    for (const auto& slot : current) {
      // A copy: the subscriber may cancel itself while it runs.
      if (Function fn = slot->function()) fn(args...);
    }
  }

  std::size_t subscriberCount() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& slot : slots_) n += slot->active() ? 1u : 0u;
    return n;
  }

 private:
  struct TypedSlot final : Slot {
    explicit TypedSlot(Function f) : fn(std::move(f)) {}
    void release() override {
      Function dropped;
      std::lock_guard lock(mutex);
      dropped.swap(fn);  // destroyed after the lock, with what it captured
    }
    Function function() {
      std::lock_guard lock(mutex);
      return active() ? fn : nullptr;
    }
    Mutex mutex;  // guards fn
    Function fn;
  };

  void prune() {
    std::erase_if(slots_, [](const auto& slot) { return !slot->active(); });
  }

  mutable Mutex mutex_;  // guards slots_
  std::vector<std::shared_ptr<TypedSlot>> slots_;
};

}  // namespace internal

template <class... Args>
using Signal = internal::BasicSignal<internal::NoLock, Args...>;

template <class... Args>
using ConcurrentSignal = internal::BasicSignal<std::mutex, Args...>;

}  // namespace orv::base
