#include "base/SerialQueue.h"

#include "base/AsioStrand.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "base/IoContext.h"

namespace orv::base {

SerialQueue::SerialQueue(std::string label) : SerialQueue(std::move(label), IoContext::shared()) {}

SerialQueue::SerialQueue(std::string label, asio::io_context& io)
    : label_(std::move(label)), impl_(std::make_unique<Impl>(io)) {}

SerialQueue::~SerialQueue() = default;

void SerialQueue::async(std::function<void()> fn) { asio::post(impl_->strand, std::move(fn)); }

Timer SerialQueue::after(double seconds, std::function<void()> fn) {
  auto state = std::make_shared<internal::TimerState>(std::move(fn));
  auto timer = std::make_shared<asio::steady_timer>(impl_->strand);
  // Bounded so that the conversion to the timer's nanoseconds cannot overflow (a year is
  // longer than any delay the program asks for); NaN counts as no delay.
  constexpr double kMaxDelay = 365.0 * 24 * 3600;
  const double wait = seconds > 0 ? std::min(seconds, kMaxDelay) : 0;
  auto delay = std::chrono::duration_cast<asio::steady_timer::duration>(std::chrono::duration<double>(wait));
  timer->expires_after(delay);
  // cancel() releases the task's captures at once; the small state and the Asio timer
  // itself go when the wait ends.
  timer->async_wait([timer, state](const std::error_code&) {
    if (auto task = state->take()) task();
  });
  return Timer(std::move(state));
}

bool SerialQueue::isCurrent() const { return impl_->strand.running_in_this_thread(); }

void SerialQueue::sync(const std::function<void()>& fn) {
  if (isCurrent()) {
    fn();
    return;
  }
  std::promise<void> done;
  async([&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace orv::base
