/*
 * Appends each line as a string of its own and hands out copies, with the mutex held throughout,
 * so threads may mix calls.
 */
#include "platform/sim/CapturedSystemLog.h"

namespace orv::platform::sim {

void CapturedSystemLog::write(std::string_view line) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(line);
}

std::vector<std::string> CapturedSystemLog::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void CapturedSystemLog::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace orv::platform::sim
