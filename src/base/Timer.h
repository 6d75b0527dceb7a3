#pragma once
// A handle to one delayed task of a Queue. Destroying or reassigning the handle cancels
// the task, so a timer never fires into an object that has gone: keep the handle as a
// member of the object whose method the task calls. detach() lets a task run without a
// handle (fire and forget).
//
// Thread: cancel() may be called from any thread. Called on the timer's own queue it
// guarantees that the task does not run afterwards; from elsewhere a task that has
// already started may still finish.

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace orv::base {

namespace internal {
// Shared between the handle and the queue that will run the task.
class TimerState {
 public:
  explicit TimerState(std::function<void()> fn) : fn_(std::move(fn)) {}

  // Takes the task out if it is still pending; the queue calls it when the time comes.
  std::function<void()> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(fn_, nullptr);
  }
  void cancel() {
    std::function<void()> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped = std::exchange(fn_, nullptr);
    }
    // `dropped` (and what it captured) is destroyed outside the lock.
  }
  bool pending() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(fn_);
  }

 private:
  mutable std::mutex mutex_;
  std::function<void()> fn_;
};
}  // namespace internal

class [[nodiscard]] Timer {
 public:
  Timer() = default;
  explicit Timer(std::shared_ptr<internal::TimerState> state) : state_(std::move(state)) {}
  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { cancel(); }

  void cancel() {
    if (state_) state_->cancel();
    state_.reset();
  }
  // True while the task has neither run nor been cancelled.
  bool pending() const { return state_ && state_->pending(); }
  // Let the task run even though this handle goes away.
  void detach() { state_.reset(); }

 private:
  std::shared_ptr<internal::TimerState> state_;
};

}  // namespace orv::base
