#pragma once
// The output of the diagnostic modes: one line per check, a mark ("✅" or "❌"), a blank,
// the check's name, a blank and its detail (the second blank also when the detail is
// empty), and at the end of a self test one summary line after an empty line. The texts
// are German and never translated. The detail texts share one form for booleans, points
// and rectangles: "true", "(2560.0, 0.0)", "(0.0, 0.0, 1512.0, 982.0)".

#include <functional>
#include <string>
#include <string_view>

#include "platform/DisplaySystem.h"

namespace orv::modes {

// Writes one line (without its newline). Called from any thread.
using LinePrinter = std::function<void(std::string_view line)>;

inline constexpr std::string_view kPassedMark = "✅";
inline constexpr std::string_view kFailedMark = "❌";

std::string checkLine(bool ok, std::string_view name, std::string_view detail);
// "\nALLE TESTS BESTANDEN" or "\nFEHLER GEFUNDEN".
std::string summaryLine(bool passed);
inline int exitStatus(bool passed) { return passed ? 0 : 1; }

std::string boolText(bool value);
std::string pointText(double x, double y);
std::string rectText(const platform::PointRect& rect);

// The pass flag of one run of checks, set at the start; a failed check clears it and
// nothing sets it back. Used by one thread at a time.
class CheckReport {
 public:
  explicit CheckReport(LinePrinter print) : print_(std::move(print)) {}

  // Prints the check's line.
  void check(std::string_view name, bool ok, std::string_view detail);
  // A line that is no check (its mark says nothing about the pass flag).
  void print(std::string_view line) { print_(line); }
  void fail() { passed_ = false; }
  bool passed() const { return passed_; }
  const LinePrinter& printer() const { return print_; }

 private:
  LinePrinter print_;
  bool passed_ = true;
};

}  // namespace orv::modes
