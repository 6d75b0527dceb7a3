#pragma once
// Callback: a callback member that may be set from one thread while another calls it: the owner
// installs or replaces its handler whenever it likes (`pc->onClose = [..](..) {..};`),
// the component calls it on its own queue. A call runs the handler that was set when the
// call began, without holding any lock, so a handler may replace itself.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/Queue.h"

namespace orv::base {

template <class Signature>
class Callback;

template <class... Args>
class Callback<void(Args...)> {
 public:
  using Function = std::function<void(Args...)>;

  Callback() = default;
  Callback(const Callback&) = delete;
  Callback& operator=(const Callback&) = delete;

  Callback& operator=(Function fn) {
    auto next = fn ? std::make_shared<const Function>(std::move(fn)) : nullptr;
    std::lock_guard lock(mutex_);
    fn_.swap(next);
    return *this;  // the old handler goes here, outside the lock
  }
  Callback& operator=(std::nullptr_t) { return *this = Function(); }

  explicit operator bool() const { return static_cast<bool>(get()); }

  // Runs the current handler, if any.
  void operator()(Args... args) const {
    if (auto fn = get()) (*fn)(std::forward<Args>(args)...);
  }

  // Runs the current handler once and removes it (for callbacks that fire at most once).
  void callOnce(Args... args) {
    std::shared_ptr<const Function> fn;
    {
      std::lock_guard lock(mutex_);
      fn.swap(fn_);
    }
    if (fn) (*fn)(std::forward<Args>(args)...);
  }

 private:
  std::shared_ptr<const Function> get() const {
    std::lock_guard lock(mutex_);
    return fn_;
  }

  mutable std::mutex mutex_;
  std::shared_ptr<const Function> fn_;
};

}  // namespace orv::base

namespace orv::base {

template <class Signature>
class LatchedCallback;

// A callback for an end that fires at most once and that an owner may learn of late: a
// handler installed after the end was reported still runs, once, posted to `queue` with the
// same arguments. So whoever takes a component over just as it ends is told, instead of
// waiting for a callback that already went by.
template <class... Args>
class LatchedCallback<void(Args...)> {
 public:
  using Function = std::function<void(Args...)>;

  // `queue` must outlive the callback (it may still be under construction here).
  explicit LatchedCallback(Queue& queue) : queue_(queue) {}
  LatchedCallback(const LatchedCallback&) = delete;
  LatchedCallback& operator=(const LatchedCallback&) = delete;

  LatchedCallback& operator=(Function fn) {
    std::unique_lock lock(mutex_);
    if (fired_) {
      if (fn) {
        queue_.async([fn = std::move(fn), args = *args_]() mutable { std::apply(fn, std::move(args)); });
      }
      return *this;
    }
    auto previous = std::exchange(fn_, std::move(fn));
    lock.unlock();  // `previous` goes outside the lock
    return *this;
  }
  LatchedCallback& operator=(std::nullptr_t) { return *this = Function(); }

  // Reports the end: runs the current handler, if any; later ones are posted as above.
  // A second call does nothing.
  void fire(Args... args) {
    Function fn;
    {
      std::lock_guard lock(mutex_);
      if (fired_) return;
      fired_ = true;
      args_.emplace(args...);
      fn = std::exchange(fn_, nullptr);
    }
    if (fn) fn(std::forward<Args>(args)...);
  }

  bool fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  Queue& queue_;
  mutable std::mutex mutex_;
  Function fn_;
  bool fired_ = false;
  std::optional<std::tuple<std::decay_t<Args>...>> args_;
};

}  // namespace orv::base
