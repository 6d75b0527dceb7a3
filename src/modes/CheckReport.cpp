/*
 * Builds the text of the diagnostic lines with functions that keep no state, while
 * CheckReport::check prints such a line and carries a failure over into the run's pass flag.
 */
#include "modes/CheckReport.h"

#include "base/Numbers.h"

namespace orv::modes {

std::string checkLine(bool ok, std::string_view name, std::string_view detail) {
  std::string line(ok ? kPassedMark : kFailedMark);
  line += ' ';
  line += name;
  line += ' ';
  line += detail;
  return line;
}

std::string summaryLine(bool passed) { return passed ? "\nALLE TESTS BESTANDEN" : "\nFEHLER GEFUNDEN"; }

std::string boolText(bool value) { return value ? "true" : "false"; }

std::string pointText(double x, double y) {
  return "(" + base::formatDecimal(x) + ", " + base::formatDecimal(y) + ")";
}

std::string rectText(const platform::PointRect& rect) {
  return "(" + base::formatDecimal(rect.x) + ", " + base::formatDecimal(rect.y) + ", " +
         base::formatDecimal(rect.width) + ", " + base::formatDecimal(rect.height) + ")";
}

// The flag is only ever cleared here: results of true, false, true leave the report failed,
// although the last line shows the passed mark.
void CheckReport::check(std::string_view name, bool ok, std::string_view detail) {
  print_(checkLine(ok, name, detail));
  if (!ok) passed_ = false;
}

}  // namespace orv::modes
