/*
 * Picks the self-test mode, the thread it runs on and the status the process ends with. The
 * encoder matrix runs on the calling thread; the suite and the H.264 run get a detached thread
 * that builds a ProcessHost and leaves through endProcess. prepareFacilities has to act earlier,
 * because the suite takes its display system from platform::facilities().
 */
#include "modes/SelfTest.h"

#include <algorithm>
#include <thread>

#include "platform/Facilities.h"
#include "platform/sim/SimDisplaySystem.h"

namespace orv::modes::SelfTest {
namespace {

bool has(const std::vector<std::string>& arguments, std::string_view argument) {
  return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

}  // namespace

void prepareFacilities(const platform::Environment& env, platform::Facilities& set) {
  if (env.get(kSimDisplaysVariable) != "sim") return;
  set.displays = std::make_shared<platform::sim::SimDisplaySystem>();
  // Only an existing "displays: " line is rewritten; without one, nothing is added.
  for (auto& line : set.choices) {
    if (line.rfind("displays: ", 0) == 0) line = "displays: sim (ORV_DISPLAYS=sim, self test)";
  }
}

void run(const std::vector<std::string>& arguments) {
  if (has(arguments, kEncodersArgument)) {
    endProcess(encoderMatrix(printToStandardOutput));
  }
  const bool h264Only = has(arguments, kH264Argument);
  // The arguments are captured by copy because run returns while this thread is still using them.
  std::thread([arguments, h264Only] {
    ProcessHost host;
    if (h264Only) {
      const bool passed = h264Test(host);
      host.printer()(summaryLine(passed));
      endProcess(exitStatus(passed));
    }
    endProcess(runSuite(host, arguments));
  }).detach();
}

int runSuite(SuiteHost& host, const std::vector<std::string>& arguments) {
  CheckReport report(host.printer());
  if (!has(arguments, kNoDisplayArgument)) {
    // Before any virtual display exists: one of them may become the main display.
    const platform::DisplayId primary = physicalPrimary(*platform::facilities().displays);
    singleDisplayBlock(host, report, primary);
    twoDisplaysBlock(host, report, primary);
  }
  if (!pipelineChecks(host, report)) {
    report.print(summaryLine(false));
    return exitStatus(false);
  }
  // h264Test counts on its own report, so its failure must be carried into this one by hand.
  if (!h264Test(host)) report.fail();
  systemChecks(report);
  report.print(summaryLine(report.passed()));
  return exitStatus(report.passed());
}

}  // namespace orv::modes::SelfTest
