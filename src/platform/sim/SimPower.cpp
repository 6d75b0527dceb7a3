/*
 * Keeps power assertions in a table and plays power-source changes to one stored callback. Both
 * ways of making an assertion draw from the same id counter and fill the same table, and releasing
 * takes the entry out again. State is read and written under one mutex, but the callback runs
 * outside it.
 */
#include "platform/sim/SimPower.h"

namespace orv::platform::sim {

std::optional<AssertionId> SimPower::createAssertion(std::string_view type, std::string_view reason) {
  std::lock_guard lock(mutex_);
  if (assertionsFail_) return std::nullopt;
  // Ids count up from 1 and are not reused after a release; a refused request uses none up.
  AssertionId id = nextId_++;
  held_[id] = Assertion{std::string(type), std::string(reason)};
  return id;
}

std::optional<AssertionId> SimPower::declareUserActivity(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (assertionsFail_) return std::nullopt;
  AssertionId id = nextId_++;
  held_[id] = Assertion{"UserActivity", std::string(name)};
  return id;
}

// An unknown id is still recorded, and the erase then does nothing.
void SimPower::releaseAssertion(AssertionId id) {
  std::lock_guard lock(mutex_);
  released_.push_back(id);
  held_.erase(id);
}

std::optional<PowerSourceType> SimPower::providingSource() {
  std::lock_guard lock(mutex_);
  return source_;
}

std::optional<bool> SimPower::lidClosed() {
  std::lock_guard lock(mutex_);
  return lid_;
}

base::Status SimPower::watchSources(std::function<void()> onChange) {
  std::lock_guard lock(mutex_);
  // Counted before the failure check, so failed attempts show in watchCalls() too. After
  // failWatches(2) two calls fail and leave the earlier callback in place, and the third stores
  // its own.
  ++watchCalls_;
  if (failingWatches_ > 0) {
    --failingWatches_;
    return base::makeError(base::Errc::unavailable, "sim: no power notices");
  }
  onChange_ = std::move(onChange);
  return base::Status::success();
}

std::map<AssertionId, SimPower::Assertion> SimPower::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::vector<AssertionId> SimPower::released() const {
  std::lock_guard lock(mutex_);
  return released_;
}

void SimPower::setAssertionsFail(bool fail) {
  std::lock_guard lock(mutex_);
  assertionsFail_ = fail;
}

void SimPower::setSource(std::optional<PowerSourceType> source) {
  std::lock_guard lock(mutex_);
  source_ = source;
}

void SimPower::setLid(std::optional<bool> closed) {
  std::lock_guard lock(mutex_);
  lid_ = closed;
}

void SimPower::failWatches(int count) {
  std::lock_guard lock(mutex_);
  failingWatches_ = count;
}

int SimPower::watchCalls() const {
  std::lock_guard lock(mutex_);
  return watchCalls_;
}

void SimPower::changeSources() {
  // Copied under the lock and run after it is released: a callback that asks providingSource()
  // locks the same mutex and would otherwise deadlock.
  std::function<void()> fn;
  {
    std::lock_guard lock(mutex_);
    fn = onChange_;
  }
  if (fn) fn();
}

}  // namespace orv::platform::sim
