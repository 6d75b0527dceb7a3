// Reading the server's displays, and placing them.

#include <algorithm>
#include <cmath>

#include "platform/internal/PixelLayout.h"
#include "platform/internal/PushAside.h"
#include "platform/linux/X11Errors.h"
#include "platform/linux/internal/X11State.h"

namespace orv::platform::linux_ {

using namespace x11;

namespace {

// Gives an empty string when the server returns no name.
std::string atomName(Display* dpy, Atom atom) {
  AtomNamePtr text(XGetAtomName(dpy, atom));
  return text ? std::string(text.get()) : std::string();
}

// rfind() with position 0 matches at the start alone, so "eDP-1" counts as built in and "DP-1"
// does not.
bool looksBuiltIn(const std::string& output) {
  for (const char* prefix : {"eDP", "LVDS", "DSI", "edp", "lvds", "dsi"}) {
    if (output.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Divides the pixel clock by the pixels of a whole frame, blanking included: 148500000 / (2200 *
// 1125) is 60. Double scan draws each line twice and halves the rate; interlace sends half the
// lines per field and doubles it. The result has two decimals, and 0 means unknown.
double refreshOf(const XRRModeInfo& m) {
  if (m.hTotal == 0 || m.vTotal == 0) return 0;
  double rate =
      static_cast<double>(m.dotClock) / (static_cast<double>(m.hTotal) * static_cast<double>(m.vTotal));
  if ((m.modeFlags & RR_DoubleScan) != 0) rate /= 2;
  if ((m.modeFlags & RR_Interlace) != 0) rate *= 2;
  return std::round(rate * 100) / 100;
}

}  // namespace

namespace x11 {

// The pointer leads into `res` and must not outlive it; null when the id is not listed.
const XRRModeInfo* findMode(const XRRScreenResources* res, RRMode id) {
  for (int i = 0; i < res->nmode; ++i) {
    if (res->modes[i].id == id) return &res->modes[i];
  }
  return nullptr;
}

// A quarter turn swaps the sides, so 1920x1080 with RR_Rotate_90 becomes 1080x1920. The same pair
// serves as points and pixels, as physical displays have a scale of 1 here.
DisplayMode physicalMode(const XRRModeInfo& m, Rotation rotation, bool native) {
  int w = static_cast<int>(m.width), h = static_cast<int>(m.height);
  if ((rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0) std::swap(w, h);
  return {w, h, w, h, refreshOf(m), native};
}

}  // namespace x11

// Builds the display list afresh from the server's replies. Physical displays come first, then the
// other monitors; after that mirrors, the main display and the bounds in points are filled in, in
// this order because each step reads the one before. Entries point into `owned`, so an element
// must not be erased while its entry is in use. The list is empty when the connection is lost or
// the resources or monitors cannot be read.
std::vector<Entry> X11DisplaySystem::Impl::snapshot() {
  if (lost) return {};
  Display* d = dpy.get();
  std::vector<Entry> physical, others;
  ResourcesPtr res(XRRGetScreenResourcesCurrent(d, root));
  int n = 0;
  MonitorsPtr mons(XRRGetMonitors(d, root, True, &n));
  if (!res || !mons) return {};

  // Physical displays in the order the user sees them: the primary output first (while a
  // monitor of ours is the main one, the output that was primary before it), then the
  // server's order.
  RROutput userPrimary = XRRGetOutputPrimary(d, root);
  if (userPrimary == 0) userPrimary = original.primary;
  std::map<RROutput, int> outputOrder;
  // The primary output gets -1 and so sorts before index 0.
  for (int i = 0; i < res->noutput; ++i)
    outputOrder[res->outputs[i]] = res->outputs[i] == userPrimary ? -1 : i;

  bool primarySeen = false;
  for (int i = 0; i < n; ++i) {
    const XRRMonitorInfo& m = mons.get()[i];
    Entry e;
    e.info.pixelBounds = {m.x, m.y, m.width, m.height};
    e.primaryFlag = m.primary != 0 && !primarySeen;  // the server can report two primaries
    primarySeen = primarySeen || m.primary != 0;
    // A monitor of ours may list the output of its own CRTC: it is still ours.
    const auto ours = owned.find(static_cast<DisplayId>(m.name) | kMonitorIdBit);
    // placeAll() sets `online` when it asks for the monitor. Until then a monitor of that name is
    // treated as somebody else's.
    const bool isOurs = ours != owned.end() && ours->second.online;
    if (m.noutput > 0 && !isOurs) {
      // The first output stands for the whole monitor and gives it its id. A CRTC that drives
      // several keeps the full list in crtcOutputs, so that setting it again does not drop the
      // others.
      e.output = m.outputs[0];
      e.info.id = static_cast<DisplayId>(e.output);
      OutputInfoPtr out(XRRGetOutputInfo(d, res.get(), e.output));
      if (out) {
        e.info.name.assign(out->name, static_cast<std::size_t>(out->nameLen));
        e.info.builtIn = looksBuiltIn(e.info.name);
        e.info.widthMM = static_cast<double>(out->mm_width);
        e.info.heightMM = static_cast<double>(out->mm_height);
        e.crtc = out->crtc;
      }
      CrtcInfoPtr crtc(e.crtc != 0 ? XRRGetCrtcInfo(d, res.get(), e.crtc) : nullptr);
      if (crtc) {
        e.modeId = crtc->mode;
        e.rotation = crtc->rotation;
        e.crtcOutputs.assign(crtc->outputs, crtc->outputs + crtc->noutput);
        if (const auto* mode = findMode(res.get(), crtc->mode))
          e.info.mode = physicalMode(*mode, crtc->rotation, false);
      }
      // Without a known mode the monitor's rectangle stands in, with 0 for an unknown refresh
      // rate.
      if (e.info.mode.width == 0) e.info.mode = {m.width, m.height, m.width, m.height, 0, false};
      physical.push_back(std::move(e));
    } else {
      e.monitor = m.name;
      // Output ids and atoms are numbered independently; the extra bit keeps the two kinds apart
      // among the display ids.
      e.info.id = static_cast<DisplayId>(m.name) | kMonitorIdBit;
      e.info.isVirtual = true;
      if (isOurs) {
        e.owned = &ours->second;
        e.info.name = ours->second.title;
        e.info.mode = ours->second.mode;
        e.info.widthMM = ours->second.descriptor.widthMM;
        e.info.heightMM = ours->second.descriptor.heightMM;
        // Whole pixels per point: 2560 pixels for 1280 points give 2. The inner max prevents a
        // division by zero, the outer one keeps the result at 1 or more.
        e.scale = std::max(1, e.info.mode.pixelWidth / std::max(1, e.info.mode.width));
      } else {
        e.info.name = atomName(d, m.name);
        e.info.mode = {m.width, m.height, m.width, m.height, 0, false};
        e.info.widthMM = m.mwidth;
        e.info.heightMM = m.mheight;
      }
      others.push_back(std::move(e));
    }
  }
  std::stable_sort(physical.begin(), physical.end(), [&](const Entry& a, const Entry& b) {
    return outputOrder[a.output] < outputOrder[b.output];
  });
  // Ours in creation order, after any foreign monitor.
  std::stable_sort(others.begin(), others.end(), [](const Entry& a, const Entry& b) {
    // Foreign monitors count as 0 and, as the sort is stable, keep the server's order among
    // themselves.
    const std::uint64_t sa = a.owned != nullptr ? a.owned->sequence : 0,
                        sb = b.owned != nullptr ? b.owned->sequence : 0;
    return sa < sb;
  });
  std::vector<Entry> all = std::move(physical);
  for (auto& e : others) all.push_back(std::move(e));

  for (auto& e : all) {
    auto it = mirrors.find(e.info.id);
    if (it != mirrors.end()) e.info.mirrors = it->second;
  }
  // Mirror state for displays that went away is dropped.
  for (auto& e : all) {
    // Clears the entry but not the `mirrors` map, so the relation shows again if the target
    // returns before apply() rewrites the map.
    if (e.info.mirrors == 0) continue;
    bool found = false;
    for (const auto& t : all) found = found || (t.info.id == e.info.mirrors);
    if (!found) e.info.mirrors = 0;
  }
  // The mirroring display and the one it shows both count as members of the mirror set.
  for (auto& e : all) {
    for (const auto& o : all) {
      if (o.info.mirrors == e.info.id) e.info.inMirrorSet = true;
    }
    if (e.info.mirrors != 0) e.info.inMirrorSet = true;
  }
  // The main display: the primary monitor, else the one at the framebuffer's corner.
  std::size_t mainIndex = all.size();
  // mainIndex equals all.size() until something matches, which also ends the loop. A mirroring
  // display is passed over even when flagged primary, since it has no place of its own in the
  // layout.
  for (std::size_t i = 0; i < all.size() && mainIndex == all.size(); ++i) {
    if (all[i].primaryFlag && all[i].info.mirrors == 0) mainIndex = i;
  }
  for (std::size_t i = 0; i < all.size() && mainIndex == all.size(); ++i) {
    const auto& r = all[i].info.pixelBounds;
    // The pixel at (0, 0) has to lie inside: 1920x1080 at (0, 0) matches, the same size at (1920,
    // 0) does not.
    if (all[i].info.mirrors == 0 && r.x <= 0 && r.y <= 0 && r.x + r.width > 0 && r.y + r.height > 0)
      mainIndex = i;
  }
  // With neither, the first entry is taken, so a list that is not empty has a main display.
  if (mainIndex == all.size() && !all.empty()) mainIndex = 0;
  if (mainIndex < all.size()) all[mainIndex].info.main = true;
  fillPoints(all);
  return all;
}

// Lays out the displays that do not mirror and then puts the mirroring ones on their targets.
// `anchor` counts in the shortened list and `index` leads back to the entries: for A, B mirroring
// A, and C as the main display, anchor is 1 and index is {0, 2}.
void X11DisplaySystem::Impl::fillPoints(std::vector<Entry>& entries) {
  std::vector<PixelRect> rects;
  std::vector<int> scales;
  std::vector<std::size_t> index;
  std::size_t anchor = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].info.mirrors != 0) continue;
    if (entries[i].info.main) anchor = rects.size();
    rects.push_back(entries[i].info.pixelBounds);
    scales.push_back(entries[i].scale);
    index.push_back(i);
  }
  auto points = platform::internal::pointLayout(rects, scales, anchor);
  for (std::size_t k = 0; k < index.size(); ++k) entries[index[k]].info.bounds = points[k];
  for (auto& e : entries) {
    if (e.info.mirrors == 0) continue;
    for (const auto& t : entries) {
      if (t.info.id != e.info.mirrors) continue;
      // Takes the target's corner but its own size. The target's bounds are ready by now, because
      // apply() refuses to mirror a display that mirrors another.
      e.info.bounds = {t.info.bounds.x, t.info.bounds.y, static_cast<double>(e.info.mode.width),
                       static_cast<double>(e.info.mode.height)};
    }
  }
}

// Sets a monitor, without outputs or listing the output of a CRTC of ours (which then
// shows no monitor of its own). A monitor's name cannot be set twice: one that exists is
// deleted first, in one grab of the server so that no client sees the gap.
void X11DisplaySystem::Impl::setMonitor(Atom name, const PixelRect& r, double widthMM, double heightMM,
                                        bool primary, bool exists, RROutput output) {
  if (lost) return;
  MonitorsPtr m(XRRAllocateMonitor(dpy.get(), output != 0 ? 1 : 0));
  if (!m) return;
  // There is room for this element only because the allocation above asked for one output.
  if (output != 0) m->outputs[0] = output;
  XGrabServer(dpy.get());
  // Deleting a name the server does not know is an error, so the caller has to say whether the
  // monitor exists.
  if (exists) XRRDeleteMonitor(dpy.get(), root, name);
  m->name = name;
  m->primary = primary ? True : False;
  m->automatic = False;
  m->x = r.x;
  m->y = r.y;
  m->width = r.width;
  m->height = r.height;
  m->mwidth = static_cast<int>(std::lround(widthMM));
  m->mheight = static_cast<int>(std::lround(heightMM));
  XRRSetMonitor(dpy.get(), root, m.get());
  // Nothing may return between the grab and this line: the server would go on holding back the
  // other clients' requests.
  XUngrabServer(dpy.get());
}

// Puts every display where `points` says (one rectangle per entry, in points), sets the
// primary monitor and sizes the framebuffer.
base::Result<void> X11DisplaySystem::Impl::placeAll(std::vector<Entry>& entries,
                                                    const std::vector<PointRect>& points, DisplayId mainId,
                                                    const std::map<DisplayId, DisplayId>& newMirrors) {
  if (lost) return base::makeError(base::Errc::unavailable, "the X server has gone");
  Display* d = dpy.get();
  // `points` runs parallel to `entries`. Displays about to mirror are left out of the pixel
  // layout, so they take up no room, and `index` leads from a laid-out rectangle back to its
  // entry.
  std::vector<platform::internal::PlacedDisplay> placed;
  std::vector<std::size_t> index;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (newMirrors.count(entries[i].info.id) != 0) continue;
    placed.push_back({points[i], entries[i].scale});
    index.push_back(i);
  }
  auto laid = platform::internal::pixelLayout(placed);
  std::vector<PixelRect> target(entries.size());
  for (std::size_t k = 0; k < index.size(); ++k) target[index[k]] = laid[k];
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto m = newMirrors.find(entries[i].info.id);
    if (m == newMirrors.end()) continue;
    for (std::size_t t = 0; t < entries.size(); ++t) {
      if (entries[t].info.id == m->second) {
        // A 1280x720 display mirroring a 2560x1440 one at (0, 0) gets {0, 0, 1280, 720}; the scale
        // of 2 set further down makes it show the whole picture.
        target[i] = {target[t].x, target[t].y, entries[i].info.mode.pixelWidth,
                     entries[i].info.mode.pixelHeight};
      }
    }
  }
  // The framebuffer has to reach the furthest right and bottom edges: 1920x1080 at (0, 0) and
  // 1280x1024 at (1920, 0) need 3200x1080. It starts at 1 because a size of 0 cannot be asked for.
  int needW = 1, needH = 1;
  for (const auto& r : target) {
    needW = std::max(needW, r.x + r.width);
    needH = std::max(needH, r.y + r.height);
  }
  // Decided before the first request, so a layout that is too large leaves the server as it was.
  if (needW > maxWidth || needH > maxHeight) {
    return base::makeError(base::Errc::unsupported,
                           "the desktop would need " + std::to_string(needW) + "x" + std::to_string(needH) +
                               " pixels; the X server's framebuffer holds at most " +
                               std::to_string(maxWidth) + "x" + std::to_string(maxHeight));
  }

  XErrorTrap trap(d);
  internal::DesktopState now = internal::readDesktop(d, root);
  // Keeps the pixel density of the remembered desktop at any framebuffer size: with 508 mm for
  // 1920 pixels, 3840 pixels become 1016 mm. Without a usable size it assumes 96 pixels per inch,
  // which is 25.4 / 96 mm each.
  const double mmPerPxX =
      original.width > 0 && original.mmWidth > 0 ? double(original.mmWidth) / original.width : 25.4 / 96;
  const double mmPerPxY =
      original.height > 0 && original.mmHeight > 0 ? double(original.mmHeight) / original.height : 25.4 / 96;
  auto setSize = [&](int w, int h) {
    XRRSetScreenSize(d, root, w, h, static_cast<int>(std::lround(w * mmPerPxX)),
                     static_cast<int>(std::lround(h * mmPerPxY)));
  };
  const int growW = std::max(now.width, needW), growH = std::max(now.height, needH);
  // Covers the old and the new layout together while the displays move, as a CRTC must not reach
  // past the framebuffer. The cut to the needed size waits until they have moved.
  if (growW != now.width || growH != now.height) setSize(growW, growH);

  ResourcesPtr res(XRRGetScreenResourcesCurrent(d, root));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    const PixelRect& r = target[i];
    if (e.output != 0 && e.crtc != 0 && res) {
      // Scale a mirroring display so that it shows all of the display it mirrors. A
      // transform waits for the CRTC's next setting, so it goes first and the CRTC is set
      // again when it changed. Servers without transforms (Xvfb) refuse; the mirror state
      // stands without it.
      const Scale identity{XDoubleToFixed(1), XDoubleToFixed(1)};
      Scale scale = identity;
      auto m = newMirrors.find(e.info.id);
      for (const auto& other : entries) {
        if (m == newMirrors.end() || other.info.id != m->second || e.info.mode.pixelWidth <= 0 ||
            e.info.mode.pixelHeight <= 0)
          continue;
        // Source pixels per pixel of its own: a 1920x1080 display mirroring a 3840x2160 one gets 2
        // in both directions. The factors are independent, so a picture of other proportions is
        // stretched to fit.
        scale = {XDoubleToFixed(double(other.info.mode.pixelWidth) / e.info.mode.pixelWidth),
                 XDoubleToFixed(double(other.info.mode.pixelHeight) / e.info.mode.pixelHeight)};
      }
      const auto was = transformed.find(e.crtc);
      bool rescaled = false;
      // A CRTC missing from `transformed` counts as 1:1, so no transform is sent for a display
      // that stays unscaled.
      if (scale != (was != transformed.end() ? was->second : identity)) {
        XTransform t{};
        t.matrix[0][0] = scale.first;
        t.matrix[1][1] = scale.second;
        t.matrix[2][2] = XDoubleToFixed(1);
        XErrorTrap inner(d);
        XRRSetCrtcTransform(d, e.crtc, &t, const_cast<char*>(scale == identity ? "nearest" : "bilinear"),
                            nullptr, 0);
        // `transformed` and the watchdog change only when no error came back, so they list scales
        // the server has accepted.
        rescaled = inner.sync() == 0;
        if (rescaled && scale == identity) {
          transformed.erase(e.crtc);
          watchdog.crtcScaled(e.crtc, false);
        } else if (rescaled) {
          transformed[e.crtc] = scale;
          watchdog.crtcScaled(e.crtc, true);
        }
      }
      // A CRTC that already has the right place and mode is left alone, as setting it may blank
      // the screen for a moment. When its state cannot be read, it is set anyway.
      CrtcInfoPtr c(e.modeId != 0 ? XRRGetCrtcInfo(d, res.get(), e.crtc) : nullptr);
      if (e.modeId != 0 && (rescaled || !c || c->x != r.x || c->y != r.y || c->mode != e.modeId)) {
        XRRSetCrtcConfig(d, res.get(), e.crtc, CurrentTime, r.x, r.y, e.modeId, e.rotation,
                         e.crtcOutputs.data(), static_cast<int>(e.crtcOutputs.size()));
      }
    }
    if (e.owned != nullptr) {
      OwnedDisplay& o = *e.owned;
      const bool primary = e.info.id == mainId;
      // Passing o.online as `exists` makes the first call create the monitor and later ones
      // replace it. monitorOutput remembers which output the monitor names, so that a change is
      // noticed below.
      auto setOwnMonitor = [&] {
        setMonitor(o.name, r, o.descriptor.widthMM, o.descriptor.heightMM, primary, o.online, o.output);
        o.online = true;
        o.monitorOutput = o.output;
      };
      // The monitor names the output before its CRTC lights, so that the CRTC never
      // shows as a monitor of its own.
      if (!(r == e.info.pixelBounds) || primary != e.primaryFlag || o.monitorOutput != o.output)
        setOwnMonitor();
      if (o.output != 0) {
        showOnCrtc(o, r);
        // showOnCrtc() can have cleared the output. The monitor still names the old one then, and
        // is set again without it.
        if (o.output == 0) setOwnMonitor();  // refused: a monitor alone
      }
    } else if (e.monitor != 0 && !(r == e.info.pixelBounds)) {
      // Another program's monitor, pushed aside: same size, same primary flag.
      setMonitor(e.monitor, {r.x, r.y, e.info.pixelBounds.width, e.info.pixelBounds.height}, e.info.widthMM,
                 e.info.heightMM, e.primaryFlag, true);
    }
  }
  // Primary: an output, or none when a monitor of ours is the main display.
  RROutput primaryOutput = 0;
  // Monitors have output 0 in their entry, so making one the main display clears the server's
  // primary output.
  for (const auto& e : entries) {
    if (e.info.id == mainId) primaryOutput = e.output;
  }
  if (XRRGetOutputPrimary(d, root) != primaryOutput) XRRSetOutputPrimary(d, root, primaryOutput);
  if (needW != growW || needH != growH) setSize(needW, needH);
  auto result = trap.check("the X server refused the layout");
  checkPointerReach(entries, target);
  return result;
}

base::Result<void> X11DisplaySystem::Impl::apply(const std::map<DisplayId, std::pair<int, int>>& origins,
                                                 const std::map<DisplayId, DisplayId>& mirrorReq,
                                                 const std::map<DisplayId, DisplayMode>& modeReq,
                                                 x11::Notices& notices) {
  using platform::internal::illegalChange;
  using platform::internal::unknownDisplay;
  if (lost) return base::makeError(base::Errc::unavailable, "the X server has gone");
  // The requests are checked against this copy of the display list, then written into it, and
  // placeAll() carries it out. find() hands out pointers into the vector, so it must not grow or
  // shrink from here on.
  auto entries = snapshot();
  auto find = [&](DisplayId id) -> Entry* {
    for (auto& e : entries) {
      if (e.info.id == id) return &e;
    }
    return nullptr;
  };
  for (const auto& [id, o] : origins) {
    if (find(id) == nullptr) return unknownDisplay(id);
  }
  // Starts from the mirrors in force, so a request names only what changes; a target of 0 ends a
  // mirror.
  std::map<DisplayId, DisplayId> newMirrors;
  for (const auto& e : entries) {
    if (e.info.mirrors != 0) newMirrors[e.info.id] = e.info.mirrors;
  }
  for (const auto& [id, target] : mirrorReq) {
    const Entry* self = find(id);
    if (self == nullptr) return unknownDisplay(id);
    if (target == 0) {
      newMirrors.erase(id);
      continue;
    }
    if (target == id) return illegalChange("a display cannot mirror itself");
    if (find(target) == nullptr) return unknownDisplay(target);
    if (self->output == 0) return illegalChange("only a physical display can show another's picture");
    newMirrors[id] = target;
  }
  // Checked once the requests are merged, because one may clear the way for another. While 2
  // mirrors 3, a request for 1 to mirror 2 is refused, unless the same call releases 2.
  for (const auto& [id, target] : newMirrors) {
    if (newMirrors.count(target) != 0) return illegalChange("a display cannot mirror a mirroring one");
  }
  auto noSuchMode = [](DisplayId id) {
    return illegalChange("display " + std::to_string(id) + " has no such mode");
  };
  // Ours are checked against their own list of modes. A physical display only needs an output
  // here, its mode being looked up further down, and a foreign monitor has no mode to set.
  for (const auto& [id, mode] : modeReq) {
    Entry* e = find(id);
    if (e == nullptr) return unknownDisplay(id);
    if (e->owned != nullptr) {
      const auto& ms = e->owned->modes;
      if (std::find(ms.begin(), ms.end(), mode) == ms.end()) return noSuchMode(id);
      continue;
    }
    if (e->output == 0) return noSuchMode(id);
  }

  // The new modes. A physical mode is found among the output's own.
  ResourcesPtr res(XRRGetScreenResourcesCurrent(dpy.get(), root));
  for (const auto& [id, mode] : modeReq) {
    Entry* e = find(id);
    if (e == nullptr) return unknownDisplay(id);
    if (e->owned != nullptr) {
      e->owned->mode = mode;
      e->info.mode = mode;
      // Worked out again because placeAll() lays the displays out by this scale.
      e->scale = std::max(1, mode.pixelWidth / std::max(1, mode.width));
      continue;
    }
    OutputInfoPtr out(res ? XRRGetOutputInfo(dpy.get(), res.get(), e->output) : nullptr);
    RRMode chosen = 0;
    // Takes the first match in the output's own order, comparing sizes after rotation. Rates may
    // differ by less than 0.5 Hz, so a request for 60 finds 59.94; a rate of 0 or below accepts
    // whatever comes first.
    for (int i = 0; out && i < out->nmode && chosen == 0; ++i) {
      const auto* info = findMode(res.get(), out->modes[i]);
      if (info == nullptr) continue;
      const auto dm = physicalMode(*info, e->rotation, i < out->npreferred);
      if (dm.pixelWidth == mode.pixelWidth && dm.pixelHeight == mode.pixelHeight &&
          (mode.refreshHz <= 0 || std::abs(dm.refreshHz - mode.refreshHz) < 0.5)) {
        chosen = out->modes[i];
      }
    }
    if (chosen == 0) return noSuchMode(id);
    e->modeId = chosen;
    e->info.mode = mode;
  }

  // The requested layout in points; the main display is the first one at (0, 0).
  std::vector<PointRect> points;
  DisplayId previousMain = 0;
  for (const auto& e : entries) {
    if (e.info.main) previousMain = e.info.id;
    // A display not named in `origins` keeps its corner. The size comes from the mode, so a new
    // mode alone already resizes the rectangle and can make it overlap a neighbour.
    PointRect p = e.info.bounds;
    auto o = origins.find(e.info.id);
    if (o != origins.end()) {
      p.x = o->second.first;
      p.y = o->second.second;
    }
    p.width = e.info.mode.width;
    p.height = e.info.mode.height;
    points.push_back(p);
  }
  // Displays not placed here that now overlap another go aside.
  std::vector<platform::internal::LaidOut> laid;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const DisplayId id = entries[i].info.id;
    // The first flag marks displays that this call places or gives a mode, the second those that
    // mirror. pushAside() returns indices, and only those rectangles are copied back.
    laid.push_back({points[i], origins.count(id) != 0 || modeReq.count(id) != 0, newMirrors.count(id) != 0});
  }
  for (auto i : platform::internal::pushAside(laid)) points[i] = laid[i].bounds;
  // The main display: one placed at (0, 0) by this transaction, else the main display
  // before if it is still at (0, 0), else the first there.
  DisplayId mainId = 0;
  // These loops stop as soon as mainId is set, so an earlier rule wins over a later one. Mirroring
  // displays are passed over in all three.
  for (std::size_t i = 0; i < entries.size() && mainId == 0; ++i) {
    auto o = origins.find(entries[i].info.id);
    if (o != origins.end() && o->second == std::make_pair(0, 0) &&
        newMirrors.count(entries[i].info.id) == 0) {
      mainId = entries[i].info.id;
    }
  }
  for (std::size_t i = 0; i < entries.size() && mainId == 0; ++i) {
    const bool atOrigin = points[i].x == 0 && points[i].y == 0 && newMirrors.count(entries[i].info.id) == 0;
    if (atOrigin && entries[i].info.id == previousMain) mainId = previousMain;
  }
  for (std::size_t i = 0; i < entries.size() && mainId == 0; ++i) {
    if (points[i].x == 0 && points[i].y == 0 && newMirrors.count(entries[i].info.id) == 0)
      mainId = entries[i].info.id;
  }
  // Nothing lies at the origin: the main display stays the same, or hands over to its target if it
  // mirrors now.
  if (mainId == 0) {
    auto m = newMirrors.find(previousMain);
    mainId = m != newMirrors.end() ? m->second : previousMain;
  }

  std::map<DisplayId, std::uint32_t> flags;
  for (const auto& e : entries) {
    auto was = mirrors.find(e.info.id);
    auto now = newMirrors.find(e.info.id);
    const DisplayId before = was != mirrors.end() ? was->second : 0;
    const DisplayId after = now != newMirrors.end() ? now->second : 0;
    // Going from one target to another is reported as kMirror; kUnMirror is for a mirror that
    // ended.
    if (before != after) flags[e.info.id] |= after != 0 ? reconfig::kMirror : reconfig::kUnMirror;
  }
  for (const auto& [id, mode] : modeReq) flags[id] |= reconfig::kSetMode;
  if (mainId != previousMain) {
    flags[mainId] |= reconfig::kSetMain;
    if (previousMain != 0) flags[previousMain] |= reconfig::kSetMain;
  }

  // Taken before placeAll() and in the order of `entries`, so before[i] belongs to entries[i] in
  // the comparison below.
  std::vector<PointRect> before;
  for (const auto& e : entries) before.push_back(e.info.bounds);
  auto placed = placeAll(entries, points, mainId, newMirrors);
  // Has to be set before the next snapshot(), which reads this map to put mirroring displays on
  // their targets.
  mirrors = newMirrors;
  updateDirty();
  auto after = snapshot();
  for (const auto& a : after) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Compares with what the server shows afterwards, so a display that was pushed aside is
      // reported as well as one that was asked to move.
      if (entries[i].info.id == a.info.id && !(before[i] == a.info.bounds))
        flags[a.info.id] |= reconfig::kMoved;
    }
  }
  for (const auto& [id, f] : flags) {
    if (f != 0) notices.emplace_back(id, f);
  }
  return placed;
}

// Takes the display off the server, then out of `owned` and the watchdog's list, and ends the
// mirrors it was part of. If nothing of ours is online and no mirror remains, the remembered
// desktop is restored; otherwise the remaining displays are placed again, provided this one was
// visible. An unknown id does nothing.
void X11DisplaySystem::Impl::removeOwned(DisplayId id, x11::Notices& notices) {
  auto it = owned.find(id);
  if (it == owned.end()) return;
  const bool wasOnline = it->second.online && !lost;
  // Copied because it is needed after the map entry has been erased.
  const Atom name = it->second.name;
  bool wasMain = false;
  if (wasOnline) {
    // Asked while the monitor still exists; later no entry would carry this id.
    for (const auto& e : snapshot()) {
      if (e.info.id == id) wasMain = e.info.main;
    }
    // The CRTC goes dark first: with the monitor gone while it shows, it would show as a
    // monitor of its own.
    releaseOutput(it->second);
    XErrorTrap trap(dpy.get());
    XRRDeleteMonitor(dpy.get(), root, name);
    (void)trap.check("deleting the monitor");  // it may have been deleted by someone else
    notices.emplace_back(id, reconfig::kRemoved);
  }
  owned.erase(it);
  watchdog.monitorRemoved(name);
  for (auto m = mirrors.begin(); m != mirrors.end();) {
    if (m->second == id || m->first == id) {
      notices.emplace_back(m->first, reconfig::kUnMirror);
      // erase() returns the next element, as the erased iterator cannot be advanced.
      m = mirrors.erase(m);
    } else {
      ++m;
    }
  }
  // The bookkeeping above is done on a lost connection too; what follows needs the server.
  if (lost) return;
  bool anyOnline = false;
  for (const auto& [oid, d] : owned) anyOnline = anyOnline || d.online;
  if (!anyOnline && mirrors.empty()) {
    // Nothing of ours is left: the desktop goes back to how it was found, mirrors unscaled.
    std::vector<RRCrtc> scaled;
    // The CRTC ids are copied out before the map is cleared. It has to be empty by the time
    // updateDirty() runs, which counts a remaining scale as a changed desktop.
    for (const auto& [crtc, scale] : transformed) {
      scaled.push_back(crtc);
      watchdog.crtcScaled(crtc, false);
    }
    transformed.clear();
    {
      XErrorTrap trap(dpy.get());
      internal::unscaleCrtcs(dpy.get(), root, scaled);
      (void)trap.check("unscaling");  // what the server refuses stays: a mirror shows all still
    }
    // What the server refuses stays as it is; the desktop is no worse than before.
    (void)restoreDesktop(dpy.get(), root, original);
    updateDirty();
    return;
  }
  if (wasOnline) {
    // Keep the others where they are; a new main display takes the origin.
    auto entries = snapshot();
    std::vector<PointRect> points;
    DisplayId mainId = 0;
    for (const auto& e : entries) {
      points.push_back(e.info.bounds);
      // If the removed display was the main one, mainId stays 0 and the next loop takes the first
      // physical display that does not mirror. With none, no kSetMain notice is sent.
      if (e.info.main && !wasMain) mainId = e.info.id;
    }
    if (mainId == 0) {
      for (const auto& e : entries) {
        if (mainId == 0 && e.output != 0 && e.info.mirrors == 0) mainId = e.info.id;
      }
    }
    // A refusal leaves the others where they were: still usable.
    (void)placeAll(entries, points, mainId, mirrors);
    updateDirty();
    if (wasMain && mainId != 0) notices.emplace_back(mainId, reconfig::kSetMain);
  }
}

bool X11DisplaySystem::Impl::anyOwnedOnline() const {
  return std::any_of(owned.begin(), owned.end(), [](const auto& entry) { return entry.second.online; });
}

void X11DisplaySystem::Impl::rememberDesktop() {
  // Only a desktop that shows nothing of ours: otherwise the one remembered before stands.
  if (lost || dirty || !mirrors.empty() || anyOwnedOnline()) return;
  original = internal::readDesktop(dpy.get(), root);
  // The helper gets the new state at once; otherwise it would put back an older desktop if the
  // program ended now.
  watchdog.setOriginal(original);
}

// sameDesktop() does not look at transforms, so a CRTC that is still scaled is tested separately.
void X11DisplaySystem::Impl::updateDirty() {
  if (lost) return;
  const bool same =
      internal::sameDesktop(internal::readDesktop(dpy.get(), root), original) && transformed.empty();
  // Sends only changes. setOriginal() clears the helper's flag as well, and rememberDesktop()
  // calls it only while `dirty` is false, so the two sides agree.
  if (dirty != !same) {
    dirty = !same;
    watchdog.setDirty(dirty);
  }
}

}  // namespace orv::platform::linux_
