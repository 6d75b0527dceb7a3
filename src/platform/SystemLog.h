#pragma once
// The system's log (syslog on Linux). Receives whole lines such as "Orvelline: App gestartet".

#include <string_view>

namespace orv::platform {

class SystemLog {
 public:
  virtual ~SystemLog() = default;
  // Any thread; never blocks on the log file of the program.
  virtual void write(std::string_view line) = 0;
};

}  // namespace orv::platform
