#pragma once
// The self test ("--selftest"): every piece of the streaming road that can be checked
// without a second computer, one check line each, in this order:
//
//   1. one virtual display: created, its HiDPI mode, extended, main, mirror, back to
//      extended (SelfTestDisplays.cpp)                                  unless --no-display
//   2. two virtual displays in the four arrangements, then both removed          likewise
//   3. the HEVC encoder on 30 synthetic 5K frames, the packet form, a loopback connection
//      under load, the decoder (SelfTestPipeline.cpp); without an encoder the run ends here
//   4. the H.264 road (SelfTestH264.cpp)
//   5. brightness and volume, the device card
//   6. "\nALLE TESTS BESTANDEN" and status 0, or "\nFEHLER GEFUNDEN" and status 1
//
// A failed check never stops the suite; it clears the pass flag. Narrower runs:
// "--encoders" only the encoder matrix (14 lines, always status 0), "--h264" only step 4
// and the summary.
//
// Threads: the suite runs on a thread of its own and hops to the main thread for every step
// that creates, arranges or destroys a virtual display (SuiteHost); the main thread stays
// free for that. The checks read the display state from the suite's thread.

#include <string>
#include <vector>

#include "model/VideoPacket.h"
#include "modes/CheckReport.h"
#include "modes/Loopback.h"
#include "modes/SuiteHost.h"
#include "platform/DisplaySystem.h"
#include "platform/Environment.h"
#include "platform/Facilities.h"

namespace orv::modes::SelfTest {

inline constexpr std::string_view kSelfTestArgument = "--selftest";
inline constexpr std::string_view kEncodersArgument = "--encoders";
inline constexpr std::string_view kH264Argument = "--h264";
inline constexpr std::string_view kNoDisplayArgument = "--no-display";

// The tests' switch: with ORV_DISPLAYS=sim in the environment the self test runs on the
// simulated display system (one built-in panel) instead of the machine's; its line goes
// into the backends' choices. Call before the set is installed.
inline constexpr std::string_view kSimDisplaysVariable = "ORV_DISPLAYS";
void prepareFacilities(const platform::Environment& env, platform::Facilities& set);

// The program's entry: runs the mode the arguments ask for and ends the process with its
// status. "--encoders" runs at once on the calling (main) thread; the other modes start a
// thread of their own and return at once, and the main thread goes on serving its queue.
void run(const std::vector<std::string>& arguments);

// The suite of steps 1 to 6 on `host`; returns the exit status.
int runSuite(SuiteHost& host, const std::vector<std::string>& arguments);
// Step 4 with a pass flag of its own: true when every H.264 check passed.
bool h264Test(SuiteHost& host);
// The encoder matrix: one line per configuration; returns 0 whatever the lines say.
int encoderMatrix(const LinePrinter& print);
// Step 3's loopback, run to its end.
LoopResult loopback(SuiteHost& host, std::vector<model::VideoPacket> packets);

// Parts of the suite, for its tests.
// The physical display the checks compare with: the built-in one, else the main display
// where it is not virtual, else the first display that is not virtual. Taken before the
// suite creates a virtual display, since a virtual display can become the main one.
platform::DisplayId physicalPrimary(platform::DisplaySystem& displays);
void singleDisplayBlock(SuiteHost& host, CheckReport& report, platform::DisplayId primary);
void twoDisplaysBlock(SuiteHost& host, CheckReport& report, platform::DisplayId primary);
// Step 3; false when no HEVC encoder could be created (its line is printed; the run ends).
bool pipelineChecks(SuiteHost& host, CheckReport& report);
// Step 5.
void systemChecks(CheckReport& report);

}  // namespace orv::modes::SelfTest
