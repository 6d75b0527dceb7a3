#pragma once
// Input injection recorded: every posted event, in order, for tests to compare.

#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "platform/InputInjection.h"

namespace orv::platform::sim {

using PostedInput = std::variant<KeyInput, MouseInput, ScrollInput>;

class SimInputInjection final : public InputInjection {
 public:
  void postKey(const KeyInput& event) override { add(event); }
  void postMouse(const MouseInput& event) override { add(event); }
  void postScroll(const ScrollInput& event) override { add(event); }

  std::vector<PostedInput> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The events so far, leaving the record empty.
  std::vector<PostedInput> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  void add(PostedInput e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }
  mutable std::mutex mutex_;
  std::vector<PostedInput> events_;
};

}  // namespace orv::platform::sim
