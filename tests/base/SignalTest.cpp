#include "base/Signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orv::base {
namespace {

// Both signals behave alike on one thread.
struct Plain {
  template <class... Args>
  using S = Signal<Args...>;
};
struct Concurrent {
  template <class... Args>
  using S = ConcurrentSignal<Args...>;
};
template <class Kind>
class Signals : public testing::Test {};
using Both = testing::Types<Plain, Concurrent>;
TYPED_TEST_SUITE(Signals, Both);

TYPED_TEST(Signals, CallsSubscribersInOrderUntilTheirHandleGoes) {
  typename TypeParam::template S<int> signal;
  std::vector<std::string> got;
  auto a = signal.subscribe([&](const int& v) { got.push_back("a" + std::to_string(v)); });
  std::optional<Subscription> b =
      signal.subscribe([&](const int& v) { got.push_back("b" + std::to_string(v)); });
  signal.notify(1);
  b.reset();
  signal.notify(2);
  Subscription moved = std::move(a);
  signal.notify(3);
  moved = Subscription();
  signal.notify(4);
  EXPECT_EQ(got, (std::vector<std::string>{"a1", "b1", "a2", "a3"}));
  EXPECT_EQ(signal.subscriberCount(), 0u);
}

// Subscribers that change the list while they are called: the one that leaves is not
// called again, the one that joins hears from the next notify on.
TYPED_TEST(Signals, SubscribersMayLeaveAndJoinWhileCalled) {
  typename TypeParam::template S<> signal;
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
  signal.notify();
  signal.notify();
  EXPECT_EQ(got, (std::vector<std::string>{"self", "joined"}));
}

TYPED_TEST(Signals, AHandleMayOutliveItsSignal) {
  Subscription sub;
  {
    typename TypeParam::template S<int> signal;
    sub = signal.subscribe([](const int&) {});
  }
  sub.cancel();
}

// Notices from another thread: once cancel() has returned, a call that had started may
// still finish, but no later notify reaches the subscriber.
TEST(ConcurrentSignal, NoCallAfterTheHandleGoesOnAnyThread) {
  ConcurrentSignal<int> signal;
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread notifier([&] {
    while (!stop) {
      signal.notify(1);
      ++rounds;
    }
  });
  for (int i = 0; i < 50; ++i) {
    std::atomic<int> calls{0};
    auto sub = signal.subscribe([&](const int& v) { calls += v; });
    auto joined = signal.subscribe([](const int&) {});  // the list changes meanwhile too
    while (calls == 0) std::this_thread::yield();
    sub.cancel();
    const int atCancel = calls;
    const int round = rounds;
    while (rounds < round + 2) std::this_thread::yield();  // a whole notify after the one running
    EXPECT_LE(calls - atCancel, 1);
    const int settled = calls;
    const int later = rounds;
    while (rounds < later + 2) std::this_thread::yield();
    EXPECT_EQ(calls, settled);
  }
  stop = true;
  notifier.join();
  EXPECT_EQ(signal.subscriberCount(), 0u);
}

}  // namespace
}  // namespace orv::base
