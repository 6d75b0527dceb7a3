#pragma once
// An observable value: the views bind to it and hear of every assignment.
//
// When the subscribers hear of it is chosen per value:
//   Notify::beforeStore (the default): set() (also of the value it already holds) calls the
//     subscribers with the new value while the field still holds the old one, so a
//     subscriber works with the value it receives; then the field takes the value; then the
//     owner's didSet hook runs with it (where an owner writes a change through).
//   Notify::afterStore: the field takes the value and the didSet hook runs first; then the
//     subscribers are told, so that one may read the owner's other state, derived values
//     included, and finds it consistent with the new value. Each is handed the value the
//     field holds when it is called: should one assign again, those after it hear only
//     the newest value. modify() changes the value in place and tells likewise.
//
// Thread: the owner's (the main queue for the program's models); subscribers and the hook
// run synchronously inside set().

#include <functional>
#include <utility>

#include "base/Signal.h"

namespace orv::base {

enum class Notify { beforeStore, afterStore };

template <class T, Notify order = Notify::beforeStore>
class Published {
 public:
  explicit Published(T initial, std::function<void(const T&)> didSet = nullptr)
      : value_(std::move(initial)), didSet_(std::move(didSet)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& get() const { return value_; }

  void set(T value) {
    if constexpr (order == Notify::beforeStore) {
      subscribers_.notify(value);
      value_ = std::move(value);
      if (didSet_) didSet_(value_);
    } else {
      value_ = std::move(value);
      stored();
    }
  }

  // Applies `change` to the stored value, then tells as set() does.
  template <class Change>
  requires(order == Notify::afterStore) void modify(Change&& change) {
    std::forward<Change>(change)(value_);
    stored();
  }

  // Hands the current value at once, then the value of every assignment.
  Subscription subscribe(std::function<void(const T&)> fn) {
    fn(value_);
    return subscribers_.subscribe(std::move(fn));
  }

 private:
  void stored() {
    if (didSet_) didSet_(value_);
    subscribers_.notify(value_);
  }

  T value_;
  std::function<void(const T&)> didSet_;
  Signal<T> subscribers_;
};

}  // namespace orv::base
