/*
 * Picks an unused RandR output and CRTC for a virtual display, computes and registers a mode for
 * it, and takes both down again. The search gathers plain facts from the server and passes them to
 * a chooser that makes no X calls, so the selection rules can be exercised without a display. The
 * list of outputs used earlier lives in a root-window property, written by one function and read
 * back by the next search. On teardown the CRTCs have to be switched off before their modes are
 * deleted, because the server refuses to destroy a mode still in use.
 */
#include "platform/linux/internal/X11Outputs.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cmath>

namespace orv::platform::linux_::internal {

namespace {

// The root-window property that lists the outputs this program drove on the server.
constexpr const char* kOurOutputsProperty = "_ORVELLINE_OUTPUTS";
// Bounds what a property written by anyone can make us read.
constexpr long kMaxOurOutputs = 64;

// Reads the property back as a set, which also folds repeated ids together. A missing property, a
// failed read or a value of another type or format yields an empty set, so the search then relies
// on disconnected outputs alone.
std::set<RROutput> ourOutputs(Display* display, Window root) {
  std::set<RROutput> out;
  // True looks the atom up without creating it, so a server that never had the property gives None
  // here.
  const Atom property = XInternAtom(display, kOurOutputsProperty, True);
  if (property == None) return out;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(display, root, property, 0, kMaxOurOutputs, False, XA_CARDINAL, &type, &format,
                         &count, &after, &raw) != Success) {
    return out;
  }
  x11::XFreePtr<unsigned char> data(raw);
  if (type != XA_CARDINAL || format != 32 || !data) return out;
  const auto* ids = reinterpret_cast<const unsigned long*>(data.get());  // format 32 comes as longs
  for (unsigned long i = 0; i < count; ++i) out.insert(static_cast<RROutput>(ids[i]));
  return out;
}

}  // namespace

std::optional<SpareOutput> chooseSpareOutput(const std::vector<OutputFacts>& outputs,
                                             const std::set<RRCrtc>& freeCrtcs,
                                             const std::set<RROutput>& oursBefore) {
  std::optional<SpareOutput> best;
  // One above the worst rank, so the first usable output is accepted whatever its rank.
  int bestRank = 3;
  for (const auto& o : outputs) {
    if (o.crtc != 0) continue;
    const bool ours = oursBefore.count(o.id) != 0;
    if (!o.disconnected && !ours) continue;
    auto crtc =
        std::find_if(o.crtcs.begin(), o.crtcs.end(), [&](RRCrtc c) { return freeCrtcs.count(c) != 0; });
    // Tested before ranking, so a preferred output that no free CRTC can drive does not hide a
    // usable one of lower preference.
    if (crtc == o.crtcs.end()) continue;
    const int rank = o.name.rfind("VIRTUAL", 0) == 0 ? 0 : ours ? 1 : 2;
    // The strict comparison keeps the earlier output on a tie. With a disconnected HDMI-1 (rank
    // 2), then VIRTUAL1 (0), then VIRTUAL2 (0), all drivable, VIRTUAL1 wins.
    if (rank < bestRank) {
      bestRank = rank;
      best = SpareOutput{o.id, *crtc, o.name};
    }
  }
  return best;
}

std::optional<SpareOutput> findSpareOutput(Display* display, Window root, const std::set<RRCrtc>& takenCrtcs,
                                           const std::set<RROutput>& takenOutputs) {
  x11::ResourcesPtr res(XRRGetScreenResourcesCurrent(display, root));
  if (!res) return std::nullopt;
  std::set<RRCrtc> freeCrtcs;
  for (int i = 0; i < res->ncrtc; ++i) {
    if (takenCrtcs.count(res->crtcs[i]) != 0) continue;
    x11::CrtcInfoPtr c(XRRGetCrtcInfo(display, res.get(), res->crtcs[i]));
    // A CRTC whose details cannot be read is not counted as free.
    if (c && c->mode == None && c->noutput == 0) freeCrtcs.insert(res->crtcs[i]);
  }
  std::vector<OutputFacts> outputs;
  for (int i = 0; i < res->noutput; ++i) {
    if (takenOutputs.count(res->outputs[i]) != 0) continue;
    x11::OutputInfoPtr o(XRRGetOutputInfo(display, res.get(), res->outputs[i]));
    if (!o) continue;
    OutputFacts f;
    f.id = res->outputs[i];
    f.name.assign(o->name, static_cast<std::size_t>(o->nameLen));
    // An output whose connection state is unknown yields false here, so it is treated like a
    // connected one.
    f.disconnected = o->connection == RR_Disconnected;
    f.crtc = o->crtc;
    f.crtcs.assign(o->crtcs, o->crtcs + o->ncrtc);
    outputs.push_back(std::move(f));
  }
  return chooseSpareOutput(outputs, freeCrtcs, ourOutputs(display, root));
}

void rememberOurOutput(Display* display, Window root, RROutput output) {
  // An id already read back is not appended again, so reusing the same output does not lengthen
  // the list.
  if (ourOutputs(display, root).count(output) != 0) return;
  const Atom property = XInternAtom(display, kOurOutputsProperty, False);
  // Xlib takes format 32 data as an array of longs, even where a long is 64 bits wide.
  const unsigned long id = output;
  XChangeProperty(display, root, property, XA_CARDINAL, 32, PropModeAppend,
                  reinterpret_cast<const unsigned char*>(&id), 1);
}

ModeTimings reducedBlanking(int width, int height, double refreshHz) {
  // Written as a negated range test so that NaN also falls back to 60. The upper bound keeps
  // `share` at 0.46 or less, so the division below stays positive.
  if (!(refreshHz >= 1 && refreshHz <= 1000)) refreshHz = 60;
  ModeTimings t;
  t.width = static_cast<unsigned>(std::max(width, 1));
  t.height = static_cast<unsigned>(std::max(height, 1));
  // 80 pixels of horizontal blanking: an 8-pixel front porch and a 32-pixel sync.
  t.hSyncStart = t.width + 8;
  t.hSyncEnd = t.hSyncStart + 32;
  t.hTotal = t.width + 80;
  // At least 460 us of vertical blanking, and no fewer than 15 lines: a 3-line front
  // porch, a 5-line sync and the back porch.
  constexpr double kMinVBlankSeconds = 460e-6;
  const double share = kMinVBlankSeconds * refreshHz;
  // Blanking must fill `share` of the whole frame, not of the visible lines, hence the division by
  // 1 - share. For 1920x1080 at 60 Hz, share is 0.0276 and blank is ceil(30.65) = 31 lines, giving
  // vTotal 1111, hTotal 2000 and a dotClock of 133320000 Hz.
  const auto blank = static_cast<unsigned>(std::ceil(share * t.height / (1 - share)));
  t.vSyncStart = t.height + 3;
  t.vSyncEnd = t.vSyncStart + 5;
  t.vTotal = t.height + std::max(blank, 15u);
  t.dotClock = static_cast<unsigned long>(
      std::llround(static_cast<double>(t.hTotal) * static_cast<double>(t.vTotal) * refreshHz));
  return t;
}

RRMode createMode(Display* display, Window root, const std::string& name, const ModeTimings& t) {
  XRRModeInfo* info = XRRAllocModeInfo(name.c_str(), static_cast<int>(name.size()));
  if (info == nullptr) return 0;
  info->width = t.width;
  info->height = t.height;
  info->hSyncStart = t.hSyncStart;
  info->hSyncEnd = t.hSyncEnd;
  info->hTotal = t.hTotal;
  info->vSyncStart = t.vSyncStart;
  info->vSyncEnd = t.vSyncEnd;
  info->vTotal = t.vTotal;
  info->dotClock = t.dotClock;
  info->modeFlags = RR_HSyncPositive | RR_VSyncNegative;  // what reduced blanking signals
  const RRMode mode = XRRCreateMode(display, root, info);
  XRRFreeModeInfo(info);
  return mode;
}

void switchOffCrtcs(Display* display, Window root, const std::vector<std::pair<RRCrtc, RROutput>>& crtcs) {
  if (crtcs.empty()) return;
  x11::ResourcesPtr res(XRRGetScreenResourcesCurrent(display, root));
  for (const auto& [crtc, output] : crtcs) {
    // Without resources every entry gets a null `c` and is skipped, so `res` is non-null at the
    // call that switches a CRTC off.
    x11::CrtcInfoPtr c(res ? XRRGetCrtcInfo(display, res.get(), crtc) : nullptr);
    if (!c || c->mode == None || c->noutput != 1 || c->outputs[0] != output) continue;  // not ours now
    XRRSetCrtcConfig(display, res.get(), crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
  }
}

void deleteModes(Display* display, const std::vector<std::pair<RROutput, RRMode>>& modes) {
  for (const auto& [output, mode] : modes) {
    // The mode is detached first, since the server will not destroy one that an output still
    // lists.
    XRRDeleteOutputMode(display, output, mode);
    XRRDestroyMode(display, mode);
  }
}

}  // namespace orv::platform::linux_::internal
