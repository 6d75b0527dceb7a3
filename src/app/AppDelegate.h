#pragma once
// The program's launch: which mode the command line asks for, the launch line of the log,
// and the branch into the normal start or one of the two diagnostic modes. In either mode
// nothing else starts: no advertising, no menu, no update checks.
//
// The launch sequence, in order (program/main.cpp does step 1 before anything starts a
// thread, since the crash logger's signal stack belongs to the thread that installs it):
//   1. the crash logger (Diagnostics::installExceptionLogger)
//   2. "App gestartet: Version <version>, <hardware model>, <system name and version>"
//   3. "--selftest" anywhere on the command line: the self test
//   4. else "--probe" anywhere: the connection probe
//   5. else the normal start
// Both modes end the process themselves.
//
// Thread: the main thread, with the main queue installed.

#include <string>
#include <vector>

namespace orv::app {

enum class LaunchMode { normal, selfTest, probe };

// Arguments are compared as whole strings, wherever they stand; "--selftest" wins over
// "--probe".
LaunchMode launchMode(const std::vector<std::string>& arguments);

// The log's launch line.
std::string launchLine();

class AppDelegate {
 public:
  // Steps 2 to 5. `backendChoices` are the platform's lines on the backends it picked
  // (platform::Facilities::choices); they are logged after the launch line.
  static void applicationDidFinishLaunching(const std::vector<std::string>& arguments,
                                            const std::vector<std::string>& backendChoices);
};

}  // namespace orv::app
