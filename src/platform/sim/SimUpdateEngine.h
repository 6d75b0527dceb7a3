#pragma once
// An update engine that a test drives: it counts what it is asked and makes the reports
// the test tells it to. Without a feed (the sim set's) it is inert like a real engine
// without one.

#include <memory>
#include <optional>
#include <utility>

#include "platform/UpdateEngine.h"

namespace orv::platform::sim {

class SimUpdateEngine final : public UpdateEngine {
 public:
  explicit SimUpdateEngine(bool configured = false) : configured_(configured) {}

  bool configured() const override { return configured_; }
  void start(std::weak_ptr<Delegate> delegate) override {
    if (!configured_) return;
    ++starts;
    delegate_ = std::move(delegate);
  }
  void checkForUpdates() override {
    if (configured_ && starts > 0) ++checks;
  }
  bool automaticallyChecks() const override { return autoCheck; }
  void setAutomaticallyChecks(bool on) override {
    if (!configured_) return;
    ++writes;
    autoCheck = on;
  }
  bool automaticallyDownloads() const override { return autoDownload; }
  void setAutomaticallyDownloads(bool on) override {
    if (!configured_) return;
    ++writes;
    autoDownload = on;
  }
  std::optional<std::chrono::system_clock::time_point> lastCheckDate() const override { return lastCheck; }

  // The reports, delivered at once to the delegate of start().
  void reportFound(const UpdateItem& item) {
    if (auto d = delegate_.lock()) d->updateFound(item);
  }
  void reportNone() {
    if (auto d = delegate_.lock()) d->noUpdateFound();
  }
  void reportFinished(const std::optional<UpdateError>& error) {
    if (auto d = delegate_.lock()) d->cycleFinished(error);
  }
  void reportInstalling(const UpdateItem& item) {
    if (auto d = delegate_.lock()) d->willInstall(item);
  }

  // The engine's state, set by the test.
  bool autoCheck = true;
  bool autoDownload = false;
  std::optional<std::chrono::system_clock::time_point> lastCheck;
  // What it was asked.
  int starts = 0;
  int checks = 0;
  int writes = 0;  // calls of either setter

 private:
  const bool configured_;
  std::weak_ptr<Delegate> delegate_;
};

}  // namespace orv::platform::sim
