#pragma once
// An observable value: the views bind to it and hear of every assignment.
//
// set() (also of the value it already holds), in this order: the subscribers are called
// with the new value while the field still holds the old one, so a subscriber works with
// the value it receives; the field takes the value; then the owner's didSet hook runs with
// it (where an owner writes a change through to somewhere else).
//
// Thread: the owner's (the main queue for the program's models); subscribers and the hook
// run synchronously inside set().

#include <functional>
#include <utility>

#include "base/Signal.h"

namespace orv::base {

template <class T>
class Published {
 public:
  explicit Published(T initial, std::function<void(const T&)> didSet = nullptr)
      : value_(std::move(initial)), didSet_(std::move(didSet)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& get() const { return value_; }

  void set(T value) {
    subscribers_.notify(value);
    value_ = std::move(value);
    if (didSet_) didSet_(value_);
  }

  // Hands the current value at once, then the value of every assignment.
  Subscription subscribe(std::function<void(const T&)> fn) {
    fn(value_);
    return subscribers_.subscribe(std::move(fn));
  }

 private:
  T value_;
  std::function<void(const T&)> didSet_;
  Signal<T> subscribers_;
};

}  // namespace orv::base
