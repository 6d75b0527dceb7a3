#pragma once
// The start at login in memory; a test can make changes fail.

#include <mutex>
#include <optional>
#include <string>

#include "platform/Autostart.h"

namespace orv::platform::sim {

class SimAutostart final : public Autostart {
 public:
  bool enabled() override {
    std::lock_guard lock(mutex_);
    return enabled_;
  }
  base::Status setEnabled(bool on) override {
    std::lock_guard lock(mutex_);
    if (failure_) return base::makeError(base::Errc::failed, *failure_);
    enabled_ = on;
    return base::Status::success();
  }
  // With a text, every change fails with it; nothing makes changes succeed again.
  void setFailure(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }

 private:
  std::mutex mutex_;
  bool enabled_ = false;
  std::optional<std::string> failure_;
};

}  // namespace orv::platform::sim
