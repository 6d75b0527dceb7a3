#pragma once
// A callback member that may be set from one thread while another calls it: the owner
// installs or replaces its handler whenever it likes (`pc->onClose = [..](..) {..};`),
// the component calls it on its own queue. A call runs the handler that was set when the
// call began, without holding any lock, so a handler may replace itself.

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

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
