#pragma once
// Backends report here what a developer or the user should find in the log but no caller
// can act on (a damaged file that was kept aside, a write that failed inside a call that
// returns nothing). The platform layer sits below the program's log, so the log installs
// itself as the sink (services/Log does so when it is linked in); without a sink the
// line goes to the installed system log behind "Orvelline: ".

#include <functional>
#include <string_view>

namespace orv::platform {

// Any thread. The message is data, never a format.
void report(std::string_view message);

// Replaces the sink (nullptr restores the system log). Any thread.
void setReportSink(std::function<void(std::string_view)> sink);

}  // namespace orv::platform
