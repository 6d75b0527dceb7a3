#pragma once
// Power as the test scripts it: assertions are kept in a table the test can read, the
// power source and the lid are set, changeSources() plays a power-source notice, and
// playSleep() / playWake() the machine's sleep and wake.

#include <map>
#include <mutex>
#include <string>

#include "platform/Power.h"
#include "platform/sim/SimNotices.h"

namespace orv::platform::sim {

class SimPower final : public Power {
 public:
  struct Assertion {
    std::string kind;  // the type, or "UserActivity"
    std::string name;
    bool operator==(const Assertion&) const = default;
  };

  std::optional<AssertionId> createAssertion(std::string_view type, std::string_view reason) override;
  std::optional<AssertionId> declareUserActivity(std::string_view name) override;
  void releaseAssertion(AssertionId id) override;
  std::optional<PowerSourceType> providingSource() override;
  std::optional<bool> lidClosed() override;
  base::Status watchSources(std::function<void()> onChange) override;
  base::Result<std::unique_ptr<NoticeWatch>> watchSleep(base::Queue& queue, SleepHandlers handlers) override {
    return sleep.watch(queue, std::move(handlers));
  }
  // Posts the newest sleep watch's handler to its queue.
  void playSleep() { sleep.play(&SleepHandlers::willSleep); }
  void playWake() { sleep.play(&SleepHandlers::didWake); }

  SimNotices<SleepHandlers> sleep;

  // Assertions that are held now, by id.
  std::map<AssertionId, Assertion> held() const;
  // Ids passed to releaseAssertion, in order (unknown ones included).
  std::vector<AssertionId> released() const;
  void setAssertionsFail(bool fail);
  void setSource(std::optional<PowerSourceType> source);
  void setLid(std::optional<bool> closed);
  // The next `count` calls of watchSources fail.
  void failWatches(int count);
  int watchCalls() const;
  // Plays a power-source change: runs the watcher's callback on the calling thread.
  void changeSources();

 private:
  mutable std::mutex mutex_;
  AssertionId nextId_ = 1;
  std::map<AssertionId, Assertion> held_;
  std::vector<AssertionId> released_;
  bool assertionsFail_ = false;
  std::optional<PowerSourceType> source_ = PowerSourceType::ac;
  std::optional<bool> lid_;
  int failingWatches_ = 0;
  int watchCalls_ = 0;
  std::function<void()> onChange_;
};

}  // namespace orv::platform::sim
