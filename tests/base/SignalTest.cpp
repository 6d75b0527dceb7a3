#include "base/Signal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orv::base {
namespace {

TEST(Signal, CallsSubscribersInOrderUntilTheirHandleGoes) {
  Signal<int> signal;
  std::vector<std::string> got;
  auto a = signal.subscribe([&](const int& v) { got.push_back("a" + std::to_string(v)); });
  std::optional<Subscription> b =
      signal.subscribe([&](const int& v) { got.push_back("b" + std::to_string(v)); });
  signal.emit(1);
  b.reset();
  signal.emit(2);
  Subscription moved = std::move(a);
  signal.emit(3);
  moved = Subscription();
  signal.emit(4);
  EXPECT_EQ(got, (std::vector<std::string>{"a1", "b1", "a2", "a3"}));
  EXPECT_EQ(signal.subscriberCount(), 0u);
}

// Subscribers that change the list while they are called: the one that leaves is not
// called again, the one that joins hears from the next emit on.
TEST(Signal, SubscribersMayLeaveAndJoinWhileCalled) {
  Signal<> signal;
  std::vector<std::string> got;
  std::optional<Subscription> self;
  std::optional<Subscription> other;
  std::optional<Subscription> joined;
  self = signal.subscribe([&] {
    got.push_back("self");
    self.reset();  // destroys the function that is running: it must have been copied
    other.reset();
    joined = signal.subscribe([&] { got.push_back("joined"); });
  });
  other = signal.subscribe([&] { got.push_back("other"); });
  signal.emit();
  signal.emit();
  EXPECT_EQ(got, (std::vector<std::string>{"self", "joined"}));
}

TEST(Signal, AHandleMayOutliveItsSignal) {
  Subscription sub;
  {
    Signal<int> signal;
    sub = signal.subscribe([](const int&) {});
  }
  sub.cancel();
}

}  // namespace
}  // namespace orv::base
