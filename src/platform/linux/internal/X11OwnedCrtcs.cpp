// A CRTC of its own for each virtual display of ours, where the server has a spare one
// (see internal/X11Outputs.h), and the one log line where the pointer cannot reach one.

// First: it orders the headers that Xlib's macros would break before Xlib.
#include "platform/linux/internal/X11State.h"

#include "platform/Report.h"
#include "platform/linux/X11Errors.h"
#include "platform/linux/internal/PointerReach.h"
#include "platform/linux/internal/X11Outputs.h"

namespace orv::platform::linux_ {

using namespace x11;

void X11DisplaySystem::Impl::claimOutput(OwnedDisplay& d) {
  if (lost || d.output != 0) return;
  std::set<RRCrtc> crtcs;
  std::set<RROutput> outputs;
  for (const auto& [id, o] : owned) {
    if (o.output == 0) continue;
    crtcs.insert(o.crtc);
    outputs.insert(o.output);
  }
  XErrorTrap trap(dpy.get());
  auto spare = internal::findSpareOutput(dpy.get(), root, crtcs, outputs);
  if (!spare) {
    d.noCrtc = "keine freie Bildschirmausgabe";
    return;
  }
  d.output = spare->output;
  d.crtc = spare->crtc;
  d.outputName = spare->name;
  d.noCrtc.clear();
  internal::rememberOurOutput(dpy.get(), root, d.output);
  watchdog.crtcTaken(d.crtc, d.output);
  (void)trap.check("noting the output");  // the note only helps a later run
}

void X11DisplaySystem::Impl::showOnCrtc(OwnedDisplay& d, const PixelRect& r) {
  if (lost || d.output == 0) return;
  Display* x = dpy.get();
  const RROutput output = d.output;
  XErrorTrap trap(x);
  const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
  RRMode previous = 0;
  if (d.crtcMode == 0 || d.crtcModeWidth != r.width || d.crtcModeHeight != r.height) {
    // Mode names are unique on the server; the monitor's title is unique among monitors.
    const RRMode mode = internal::createMode(x, root, size + " " + d.title,
                                             internal::reducedBlanking(r.width, r.height, d.mode.refreshHz));
    if (trap.sync() != 0 || mode == 0) {
      d.noCrtc = "kein Modus " + size + " für " + d.outputName;
      releaseOutput(d);
      return;
    }
    XRRAddOutputMode(x, d.output, mode);
    watchdog.modeAdded(d.output, mode);
    previous = d.crtcMode;
    d.crtcMode = mode;
    d.crtcModeWidth = r.width;
    d.crtcModeHeight = r.height;
  }
  // Read just before the change: the request carries the configuration's time stamp.
  ResourcesPtr res(XRRGetScreenResourcesCurrent(x, root));
  CrtcInfoPtr c(res ? XRRGetCrtcInfo(x, res.get(), d.crtc) : nullptr);
  Status status = RRSetConfigSuccess;
  if (!res) {
    status = RRSetConfigFailed;
  } else if (!c || c->x != r.x || c->y != r.y || c->mode != d.crtcMode || c->noutput != 1 ||
             c->outputs[0] != d.output) {
    status =
        XRRSetCrtcConfig(x, res.get(), d.crtc, CurrentTime, r.x, r.y, d.crtcMode, RR_Rotate_0, &d.output, 1);
  }
  const bool refused = trap.sync() != 0 || status != RRSetConfigSuccess;
  if (refused) {
    // A real connector may refuse a mode (its pixel clock, say): the display stays a
    // monitor alone.
    d.noCrtc = d.outputName + " nimmt " + size + " nicht an";
    releaseOutput(d);
  }
  if (previous != 0) {  // shown no more either way
    internal::deleteModes(x, {{output, previous}});
    watchdog.modeRemoved(output, previous);
  }
  (void)trap.sync();
}

void X11DisplaySystem::Impl::releaseOutput(OwnedDisplay& d) {
  if (d.output == 0) return;
  if (!lost) {
    XErrorTrap trap(dpy.get());
    internal::switchOffCrtcs(dpy.get(), root, {{d.crtc, d.output}});
    if (d.crtcMode != 0) internal::deleteModes(dpy.get(), {{d.output, d.crtcMode}});
    (void)trap.check("giving the output back");  // one that another client took or removed is no failure
  }
  if (d.crtcMode != 0) watchdog.modeRemoved(d.output, d.crtcMode);
  watchdog.crtcReleased(d.crtc);
  d.output = 0;
  d.crtc = 0;
  d.crtcMode = 0;
  d.crtcModeWidth = 0;
  d.crtcModeHeight = 0;
  d.outputName.clear();
}

void X11DisplaySystem::Impl::checkPointerReach(const std::vector<Entry>& entries,
                                               const std::vector<PixelRect>& target) {
  if (toldUnreachable || lost) return;
  std::vector<PixelRect> crtcs;
  ResourcesPtr res(XRRGetScreenResourcesCurrent(dpy.get(), root));
  for (int i = 0; res && i < res->ncrtc; ++i) {
    CrtcInfoPtr c(XRRGetCrtcInfo(dpy.get(), res.get(), res->crtcs[i]));
    if (c && c->mode != None) {
      crtcs.push_back({c->x, c->y, static_cast<int>(c->width), static_cast<int>(c->height)});
    }
  }
  for (std::size_t i = 0; i < entries.size() && i < target.size(); ++i) {
    const OwnedDisplay* d = entries[i].owned;
    if (d == nullptr || !d->online || d->output != 0 || internal::pointerReaches(target[i], crtcs)) continue;
    report("Sender: Zeiger kann das virtuelle Display nicht erreichen (" + d->noCrtc + ")");
    toldUnreachable = true;
    return;
  }
}

}  // namespace orv::platform::linux_
