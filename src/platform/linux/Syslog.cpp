/*
 * Sends each line to syslog(3) under one process-wide identity, set on construction.
 */
#include "platform/linux/Syslog.h"

#include <syslog.h>

#include <string>

namespace orv::platform::linux_ {

Syslog::Syslog() { ::openlog("orvelline", LOG_PID | LOG_NDELAY, LOG_USER); }

void Syslog::write(std::string_view line) {
  // "%s" needs a terminating NUL, which a string_view may lack.
  std::string text(line);
  ::syslog(LOG_USER | LOG_INFO, "%s", text.c_str());
}

}  // namespace orv::platform::linux_
