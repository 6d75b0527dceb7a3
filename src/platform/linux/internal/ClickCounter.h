#pragma once
// The click count of a button press, which X does not keep (its clients count clicks
// themselves) and the wire carries: a press of the same button soon after and near the
// last press counts one more (2 for a double click, 3 for a triple), any other press is 1;
// a release carries the count of its press.

#include <cmath>
#include <cstdint>

namespace orv::platform::linux_::internal {

class ClickCounter {
 public:
  static constexpr double kInterval = 0.5;  // seconds between presses (the wire platform's default)
  static constexpr double kDistance = 4;    // points the pointer may move between them

  // A press of `button` at `seconds` and (x, y): its click count.
  std::int64_t press(unsigned int button, double seconds, double x, double y) {
    const bool again = button == button_ && seconds - last_ <= kInterval && seconds >= last_ &&
                       std::abs(x - x_) <= kDistance && std::abs(y - y_) <= kDistance;
    count_ = again ? count_ + 1 : 1;
    button_ = button;
    last_ = seconds;
    x_ = x;
    y_ = y;
    return count_;
  }
  // The count of the release of `button`: that of its press.
  std::int64_t release(unsigned int button) const { return button == button_ ? count_ : 1; }

 private:
  unsigned int button_ = 0;
  double last_ = 0;
  double x_ = 0;
  double y_ = 0;
  std::int64_t count_ = 0;
};

}  // namespace orv::platform::linux_::internal
