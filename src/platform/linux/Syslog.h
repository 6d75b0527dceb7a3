#pragma once

#include "platform/SystemLog.h"

namespace orv::platform::linux_ {

// syslog(3), facility LOG_USER, priority LOG_INFO; the line is passed as an argument,
// never as the format.
class Syslog final : public SystemLog {
 public:
  Syslog();
  void write(std::string_view line) override;
};

}  // namespace orv::platform::linux_
