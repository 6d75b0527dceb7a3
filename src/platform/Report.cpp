/*
 * Hands each message to one process-wide sink when one is set, else to the system log behind a
 * prefix.
 */
#include "platform/Report.h"

#include <mutex>
#include <string>

#include "platform/Facilities.h"

namespace orv::platform {
namespace {

struct Sink {
  std::mutex mutex;
  std::function<void(std::string_view)> fn;
};

Sink& sink() {
  static auto* s = new Sink;  // never destroyed: reports may come during exit
  return *s;
}

}  // namespace

void report(std::string_view message) {
  std::function<void(std::string_view)> fn;
  {
    // Only the copy happens under the lock, so a sink may itself call report() or setReportSink()
    // without deadlock.
    std::lock_guard lock(sink().mutex);
    fn = sink().fn;
  }
  if (fn) {
    fn(message);
    return;
  }
  std::string line = "Orvelline: ";
  line.append(message);
  facilities().systemLog->write(line);
}

void setReportSink(std::function<void(std::string_view)> fn) {
  std::lock_guard lock(sink().mutex);
  sink().fn = std::move(fn);
}

}  // namespace orv::platform
