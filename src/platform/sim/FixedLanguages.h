#pragma once
// Preferred languages that a test sets; none until it does.

#include <mutex>

#include "platform/SystemLanguages.h"

namespace orv::platform::sim {

class FixedLanguages final : public SystemLanguages {
 public:
  FixedLanguages() = default;
  explicit FixedLanguages(std::vector<std::string> tags) : tags_(std::move(tags)) {}

  std::vector<std::string> preferred() const override {
    std::lock_guard lock(mutex_);
    return tags_;
  }
  void set(std::vector<std::string> tags) {
    std::lock_guard lock(mutex_);
    tags_ = std::move(tags);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> tags_;
};

}  // namespace orv::platform::sim
