#pragma once
// A system log that keeps its lines, so that a test can read what the program logged.

#include <mutex>
#include <string>
#include <vector>

#include "platform/SystemLog.h"

namespace orv::platform::sim {

class CapturedSystemLog final : public SystemLog {
 public:
  void write(std::string_view line) override;
  std::vector<std::string> lines() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace orv::platform::sim
