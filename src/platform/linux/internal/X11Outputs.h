#pragma once
// A CRTC of its own for a virtual display.
//
// The X server keeps the pointer inside the CRTCs' rectangles: a pointer inside one that
// tries to leave it for a place no CRTC shows is held at its edge, unless the CRTCs lie
// apart from each other (then it floats anywhere), and after every layout change a
// pointer outside all of them is moved to the nearest one. A RandR monitor has no CRTC,
// so a virtual display made of a monitor alone cannot be reached by the local mouse, by
// XTEST or by a warp whenever some CRTC lies elsewhere. Where the server has a spare CRTC
// and an output that can drive it (a disconnected connector of a real GPU, the VIRTUAL
// outputs of some drivers, the outputs of Xorg's dummy driver), the display gets both: a
// mode of its pixel size added to that output and the CRTC set at its place.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Includes Xlib after the headers its macros (Status, None, Bool) would break.
#include "platform/linux/internal/X11Handles.h"

namespace orv::platform::linux_::internal {

// One output as the server lists it.
struct OutputFacts {
  RROutput id = 0;
  std::string name;
  bool disconnected = false;
  RRCrtc crtc = 0;            // the CRTC it is on now, 0 when none
  std::vector<RRCrtc> crtcs;  // the CRTCs that can drive it
};

struct SpareOutput {
  RROutput output = 0;
  RRCrtc crtc = 0;
  std::string name;
};

// The output for a new virtual display: one on no CRTC that is disconnected, or that this
// program drove before on this server (`oursBefore`: Xorg's dummy driver reports an output
// connected for good once it has shown a mode), and that one of `freeCrtcs` can drive.
// Outputs named VIRTUAL* come first, then those of `oursBefore`, then the server's order;
// the CRTC is the first free one of the output's list. A connected output that is off is
// the user's monitor, switched off on purpose: never a spare.
std::optional<SpareOutput> chooseSpareOutput(const std::vector<OutputFacts>& outputs,
                                             const std::set<RRCrtc>& freeCrtcs,
                                             const std::set<RROutput>& oursBefore);

// The server's outputs and free CRTCs (no mode, no output), less the ones in `taken`, and
// the choice among them.
std::optional<SpareOutput> findSpareOutput(Display* display, Window root, const std::set<RRCrtc>& takenCrtcs,
                                           const std::set<RROutput>& takenOutputs);

// Notes on the server (a property of the root window, kept as long as the server runs)
// that this program drives `output`, so that a later run may take it again.
void rememberOurOutput(Display* display, Window root, RROutput output);

// Timings of a mode of width x height pixels at about `refreshHz`, with reduced blanking
// so that the pixel clock stays as low as a real connector may need.
struct ModeTimings {
  unsigned width = 0;
  unsigned height = 0;
  unsigned hSyncStart = 0;
  unsigned hSyncEnd = 0;
  unsigned hTotal = 0;
  unsigned vSyncStart = 0;
  unsigned vSyncEnd = 0;
  unsigned vTotal = 0;
  unsigned long dotClock = 0;  // Hz
};
ModeTimings reducedBlanking(int width, int height, double refreshHz);

// Creates a mode on the server; 0 when it refuses (the name is taken, say). The caller
// traps errors.
RRMode createMode(Display* display, Window root, const std::string& name, const ModeTimings& t);

// Switches CRTCs of ours off: each that still shows only its output of ours. Then removes
// modes of ours from their outputs and destroys them. Errors are the caller's to trap.
void switchOffCrtcs(Display* display, Window root, const std::vector<std::pair<RRCrtc, RROutput>>& crtcs);
void deleteModes(Display* display, const std::vector<std::pair<RROutput, RRMode>>& modes);

}  // namespace orv::platform::linux_::internal
