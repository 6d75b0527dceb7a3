/*
 * Checks the order in which a published value is stored, its owner's callback runs and subscribers
 * are told, for both notification modes. Callbacks append to a shared log and read the value back
 * while being told, so the log shows what was held at that moment.
 */
#include "base/Published.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::base {
namespace {

TEST(PublishedTest, BeforeStoreTellsTheNewValueWhileTheOldIsStillHeld) {
  std::vector<std::string> seen;
  Published<int>* self = nullptr;
  Published<int> value(1, [&](const int& v) { seen.push_back("didSet " + std::to_string(v)); });
  self = &value;
  auto sub = value.subscribe([&](const int& v) {
    seen.push_back("told " + std::to_string(v) + " holding " + std::to_string(self->get()));
  });
  value.set(2);
  // Subscribing tells the current value at once. On set(2) the subscriber hears 2 while get()
  // still gives 1, and the owner's callback comes last.
  EXPECT_EQ(seen, (std::vector<std::string>{"told 1 holding 1", "told 2 holding 1", "didSet 2"}));
}

TEST(PublishedTest, AfterStoreTellsOnceTheValueIsHeld) {
  std::vector<std::string> seen;
  Published<std::vector<int>, Notify::afterStore>* self = nullptr;
  Published<std::vector<int>, Notify::afterStore> value(
      {1}, [&](const std::vector<int>& v) { seen.push_back("didSet " + std::to_string(v.size())); });
  self = &value;
  auto sub = value.subscribe([&](const std::vector<int>& v) {
    seen.push_back("told " + std::to_string(v.size()) + " holding " + std::to_string(self->get().size()));
  });
  value.set({1, 2});
  value.modify([](std::vector<int>& v) { v.push_back(3); });
  // Here the owner's callback runs before the subscribers, and modify() notifies just as set()
  // does.
  EXPECT_EQ(seen, (std::vector<std::string>{"told 1 holding 1", "didSet 2", "told 2 holding 2", "didSet 3",
                                            "told 3 holding 3"}));
  EXPECT_EQ(value.get(), (std::vector<int>{1, 2, 3}));
}

TEST(PublishedTest, AfterStoreSubscribersLaterInLineHearTheNewestOfNestedAssignments) {
  Published<int, Notify::afterStore> value(0);
  std::vector<int> second;
  auto first = value.subscribe([&](const int& v) {
    // The condition ends the recursion: the nested set() calls this handler again with 2, which
    // does nothing.
    if (v == 1) value.set(2);  // corrects the value while it is being told
  });
  auto other = value.subscribe([&](const int& v) { second.push_back(v); });
  value.set(1);
  EXPECT_EQ(value.get(), 2);
  // The correction is told first, and the first assignment is told with what is held.
  EXPECT_EQ(second, (std::vector<int>{0, 2, 2}));
}

}  // namespace
}  // namespace orv::base
