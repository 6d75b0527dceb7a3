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
//   5. else the normal start: the user interface claims the session (a second start asks
//      the running program to show its window and ends with status 0) and shows the main
//      window; then AppState.start(), the menu-bar item, Updater.start(), in this order
// Both modes end the process themselves. The normal mode ends by the quit sequence, which
// the entry runs when Qt's event loop is about to end (a quit command, SIGTERM, SIGINT,
// SIGHUP, the session manager at logout).
//
// Thread: the main thread, with the main queue installed.

#include <functional>
#include <string>
#include <vector>

namespace orv::app {

enum class LaunchMode { normal, selfTest, probe };

// Arguments are compared as whole strings, wherever they stand; "--selftest" wins over
// "--probe".
LaunchMode launchMode(const std::vector<std::string>& arguments);

// The log's launch line.
std::string launchLine();

// What the user interface brings to the normal start; the entry fills it in, as the only
// place that calls upward into the user interface. An empty function is skipped.
struct UserInterface {
  // True when this is the session's first program; false when another one runs and has
  // been asked to show its window.
  std::function<bool()> claimSession;
  // Shows the main window, and brings it to the front when it is shown already.
  std::function<void()> showMainWindow;
  // The menu-bar item.
  std::function<void()> startStatusMenu;
};

class AppDelegate {
 public:
  // Steps 2 to 5. `backendChoices` are the platform's lines on the backends it picked
  // (platform::Facilities::choices); they are logged after the launch line.
  static void applicationDidFinishLaunching(const std::vector<std::string>& arguments,
                                            const std::vector<std::string>& backendChoices,
                                            const UserInterface& ui = {});

  // The quit sequence: "App wird beendet", the parked virtual displays destroyed, every
  // session stopped (each peer sees a lost connection, not the user's stop), the log
  // flushed.
  static void applicationWillTerminate();
};

}  // namespace orv::app
