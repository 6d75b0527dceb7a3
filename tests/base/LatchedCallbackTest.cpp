#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/Callback.h"
#include "base/ManualQueue.h"

namespace orv::base {
namespace {

TEST(LatchedCallback, FiresOnceAndTellsAHandlerInstalledLateOnTheQueue) {
  ManualQueue queue;
  LatchedCallback<void(std::optional<std::string>)> onEnd{queue};
  std::vector<std::string> heard;
  onEnd = [&](std::optional<std::string> why) { heard.push_back("first:" + why.value_or("-")); };

  onEnd.fire(std::string("reset"));
  onEnd.fire(std::string("again"));  // a second end is not reported
  EXPECT_EQ(heard, std::vector<std::string>{"first:reset"});
  EXPECT_TRUE(onEnd.fired());

  // An owner that takes over after the end still hears of it, once, through the queue.
  onEnd = [&](std::optional<std::string> why) { heard.push_back("late:" + why.value_or("-")); };
  EXPECT_EQ(heard.size(), 1u);
  queue.runPending();
  EXPECT_EQ(heard, (std::vector<std::string>{"first:reset", "late:reset"}));
  onEnd = nullptr;
  queue.runPending();
  EXPECT_EQ(heard.size(), 2u);
}

TEST(LatchedCallback, AReplacedHandlerBeforeTheEndIsNotCalled) {
  ManualQueue queue;
  LatchedCallback<void(int)> onEnd{queue};
  int old = 0, current = 0;
  onEnd = [&](int) { ++old; };
  onEnd = [&](int v) { current = v; };
  onEnd.fire(7);
  queue.runPending();
  EXPECT_EQ(old, 0);
  EXPECT_EQ(current, 7);
}

}  // namespace
}  // namespace orv::base
