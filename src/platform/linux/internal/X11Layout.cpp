// Reading the server's displays, and placing them.

#include <algorithm>
#include <cmath>

#include "platform/internal/PixelLayout.h"
#include "platform/linux/X11Errors.h"
#include "platform/linux/internal/X11State.h"

namespace orv::platform::linux_ {

using namespace x11;

namespace {

std::string atomName(Display* dpy, Atom atom) {
  char* text = XGetAtomName(dpy, atom);
  if (text == nullptr) return {};
  std::string out(text);
  XFree(text);
  return out;
}

bool looksBuiltIn(const std::string& output) {
  for (const char* prefix : {"eDP", "LVDS", "DSI", "edp", "lvds", "dsi"}) {
    if (output.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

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

const XRRModeInfo* findMode(const XRRScreenResources* res, RRMode id) {
  for (int i = 0; i < res->nmode; ++i) {
    if (res->modes[i].id == id) return &res->modes[i];
  }
  return nullptr;
}

DisplayMode physicalMode(const XRRModeInfo& m, Rotation rotation, bool native) {
  int w = static_cast<int>(m.width), h = static_cast<int>(m.height);
  if ((rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0) std::swap(w, h);
  return {w, h, w, h, refreshOf(m), native};
}

}  // namespace x11

std::vector<Entry> X11DisplaySystem::Impl::snapshot() {
  if (lost) return {};
  std::vector<Entry> physical, others;
  ResourcesPtr res(XRRGetScreenResourcesCurrent(dpy, root));
  int n = 0;
  MonitorsPtr mons(XRRGetMonitors(dpy, root, True, &n));
  if (!res || !mons) return {};

  std::map<RROutput, int> outputOrder;
  for (int i = 0; i < res->noutput; ++i) outputOrder[res->outputs[i]] = i;

  bool primarySeen = false;
  for (int i = 0; i < n; ++i) {
    const XRRMonitorInfo& m = mons.get()[i];
    Entry e;
    e.info.pixelBounds = {m.x, m.y, m.width, m.height};
    e.primaryFlag = m.primary != 0 && !primarySeen;  // the server can report two primaries
    primarySeen = primarySeen || m.primary != 0;
    if (m.noutput > 0) {
      e.output = m.outputs[0];
      e.info.id = static_cast<DisplayId>(e.output);
      OutputInfoPtr out(XRRGetOutputInfo(dpy, res.get(), e.output));
      if (out) {
        e.info.name.assign(out->name, static_cast<std::size_t>(out->nameLen));
        e.info.builtIn = looksBuiltIn(e.info.name);
        e.info.widthMM = static_cast<double>(out->mm_width);
        e.info.heightMM = static_cast<double>(out->mm_height);
        e.crtc = out->crtc;
      }
      CrtcInfoPtr crtc(e.crtc != 0 ? XRRGetCrtcInfo(dpy, res.get(), e.crtc) : nullptr);
      if (crtc) {
        e.modeId = crtc->mode;
        e.rotation = crtc->rotation;
        e.crtcOutputs.assign(crtc->outputs, crtc->outputs + crtc->noutput);
        if (const auto* mode = findMode(res.get(), crtc->mode))
          e.info.mode = physicalMode(*mode, crtc->rotation, false);
      }
      if (e.info.mode.width == 0) e.info.mode = {m.width, m.height, m.width, m.height, 0, false};
      physical.push_back(std::move(e));
    } else {
      e.monitor = m.name;
      e.info.id = static_cast<DisplayId>(m.name) | kMonitorIdBit;
      e.info.isVirtual = true;
      auto it = owned.find(e.info.id);
      if (it != owned.end() && it->second.online) {
        e.owned = &it->second;
        e.info.name = it->second.title;
        e.info.mode = it->second.mode;
        e.info.widthMM = it->second.descriptor.widthMM;
        e.info.heightMM = it->second.descriptor.heightMM;
        e.scale = std::max(1, e.info.mode.pixelWidth / std::max(1, e.info.mode.width));
      } else {
        e.info.name = atomName(dpy, m.name);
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
    if (e.info.mirrors == 0) continue;
    bool found = false;
    for (const auto& t : all) found = found || (t.info.id == e.info.mirrors);
    if (!found) e.info.mirrors = 0;
  }
  for (auto& e : all) {
    for (const auto& o : all) {
      if (o.info.mirrors == e.info.id) e.info.inMirrorSet = true;
    }
    if (e.info.mirrors != 0) e.info.inMirrorSet = true;
  }
  // The main display: the primary monitor, else the one at the framebuffer's corner.
  std::size_t mainIndex = all.size();
  for (std::size_t i = 0; i < all.size() && mainIndex == all.size(); ++i) {
    if (all[i].primaryFlag && all[i].info.mirrors == 0) mainIndex = i;
  }
  for (std::size_t i = 0; i < all.size() && mainIndex == all.size(); ++i) {
    const auto& r = all[i].info.pixelBounds;
    if (all[i].info.mirrors == 0 && r.x <= 0 && r.y <= 0 && r.x + r.width > 0 && r.y + r.height > 0)
      mainIndex = i;
  }
  if (mainIndex == all.size() && !all.empty()) mainIndex = 0;
  if (mainIndex < all.size()) all[mainIndex].info.main = true;
  fillPoints(all);
  return all;
}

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
      e.info.bounds = {t.info.bounds.x, t.info.bounds.y, static_cast<double>(e.info.mode.width),
                       static_cast<double>(e.info.mode.height)};
    }
  }
}

void X11DisplaySystem::Impl::setMonitor(const OwnedDisplay& d, const PixelRect& r, bool primary) {
  if (lost) return;
  // A monitor's name cannot be set twice: delete it first (an error when it is not there
  // yet is harmless and stays in the caller's trap only if it was there).
  if (d.online) XRRDeleteMonitor(dpy, root, d.name);
  XRRMonitorInfo* m = XRRAllocateMonitor(dpy, 0);
  if (m == nullptr) return;
  m->name = d.name;
  m->primary = primary ? True : False;
  m->automatic = False;
  m->x = r.x;
  m->y = r.y;
  m->width = r.width;
  m->height = r.height;
  m->mwidth = static_cast<int>(std::lround(d.descriptor.widthMM));
  m->mheight = static_cast<int>(std::lround(d.descriptor.heightMM));
  XRRSetMonitor(dpy, root, m);
  XFree(m);
}

// Puts every display where `points` says (one rectangle per entry, in points), sets the
// primary monitor and sizes the framebuffer. Returns 0 or an error code.
int X11DisplaySystem::Impl::placeAll(std::vector<Entry>& entries, const std::vector<PointRect>& points,
                                     DisplayId mainId, const std::map<DisplayId, DisplayId>& newMirrors) {
  if (lost) return kFailure;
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
        target[i] = {target[t].x, target[t].y, entries[i].info.mode.pixelWidth,
                     entries[i].info.mode.pixelHeight};
      }
    }
  }
  int needW = 1, needH = 1;
  for (const auto& r : target) {
    needW = std::max(needW, r.x + r.width);
    needH = std::max(needH, r.y + r.height);
  }
  if (needW > maxWidth || needH > maxHeight) return kRangeCheck;

  XErrorTrap trap(dpy);
  internal::DesktopState now = internal::readDesktop(dpy, root);
  const double mmPerPxX =
      original.width > 0 && original.mmWidth > 0 ? double(original.mmWidth) / original.width : 25.4 / 96;
  const double mmPerPxY =
      original.height > 0 && original.mmHeight > 0 ? double(original.mmHeight) / original.height : 25.4 / 96;
  auto setSize = [&](int w, int h) {
    XRRSetScreenSize(dpy, root, w, h, static_cast<int>(std::lround(w * mmPerPxX)),
                     static_cast<int>(std::lround(h * mmPerPxY)));
  };
  const int growW = std::max(now.width, needW), growH = std::max(now.height, needH);
  if (growW != now.width || growH != now.height) setSize(growW, growH);

  ResourcesPtr res(XRRGetScreenResourcesCurrent(dpy, root));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    const PixelRect& r = target[i];
    if (e.output != 0 && e.crtc != 0 && res) {
      if (r.x != e.info.pixelBounds.x || r.y != e.info.pixelBounds.y || e.modeId != 0) {
        CrtcInfoPtr c(XRRGetCrtcInfo(dpy, res.get(), e.crtc));
        const bool moved = !c || c->x != r.x || c->y != r.y || c->mode != e.modeId;
        if (moved) {
          XRRSetCrtcConfig(dpy, res.get(), e.crtc, CurrentTime, r.x, r.y, e.modeId, e.rotation,
                           e.crtcOutputs.data(), static_cast<int>(e.crtcOutputs.size()));
        }
      }
      // Scale a mirroring display so that it shows all of the display it mirrors. Servers
      // without transforms (Xvfb) refuse; the mirror state stands without it.
      auto m = newMirrors.find(e.info.id);
      const bool wantScale = m != newMirrors.end();
      if (wantScale || transformed.count(e.crtc) != 0) {
        XTransform t{};
        t.matrix[0][0] = t.matrix[1][1] = t.matrix[2][2] = XDoubleToFixed(1);
        if (wantScale) {
          for (const auto& other : entries) {
            if (other.info.id != m->second || e.info.mode.pixelWidth <= 0 || e.info.mode.pixelHeight <= 0)
              continue;
            t.matrix[0][0] = XDoubleToFixed(double(other.info.mode.pixelWidth) / e.info.mode.pixelWidth);
            t.matrix[1][1] = XDoubleToFixed(double(other.info.mode.pixelHeight) / e.info.mode.pixelHeight);
          }
        }
        XErrorTrap inner(dpy);
        XRRSetCrtcTransform(dpy, e.crtc, &t, const_cast<char*>("bilinear"), nullptr, 0);
        if (inner.sync() == 0 && wantScale) {
          transformed[e.crtc] = true;
        } else {
          transformed.erase(e.crtc);
        }
      }
    }
    if (e.owned != nullptr) {
      const bool primary = e.info.id == mainId;
      if (!(r == e.info.pixelBounds) || primary != e.primaryFlag) {
        setMonitor(*e.owned, r, primary);
        e.owned->online = true;
      }
    }
  }
  // Primary: an output, or none when a monitor of ours is the main display.
  RROutput primaryOutput = 0;
  for (const auto& e : entries) {
    if (e.info.id == mainId) primaryOutput = e.output;
  }
  if (XRRGetOutputPrimary(dpy, root) != primaryOutput) XRRSetOutputPrimary(dpy, root, primaryOutput);
  if (needW != growW || needH != growH) setSize(needW, needH);
  return trap.sync();
}

int X11DisplaySystem::Impl::apply(const std::map<DisplayId, std::pair<int, int>>& origins,
                                  const std::map<DisplayId, DisplayId>& mirrorReq,
                                  const std::map<DisplayId, DisplayMode>& modeReq, x11::Notices& notices) {
  if (lost) return kFailure;
  auto entries = snapshot();
  auto find = [&](DisplayId id) -> Entry* {
    for (auto& e : entries) {
      if (e.info.id == id) return &e;
    }
    return nullptr;
  };
  for (const auto& [id, o] : origins) {
    if (find(id) == nullptr) return kIllegalArgument;
  }
  std::map<DisplayId, DisplayId> newMirrors;
  for (const auto& e : entries) {
    if (e.info.mirrors != 0) newMirrors[e.info.id] = e.info.mirrors;
  }
  for (const auto& [id, target] : mirrorReq) {
    if (find(id) == nullptr) return kIllegalArgument;
    if (target == 0) {
      newMirrors.erase(id);
      continue;
    }
    const Entry* self = find(id);
    if (target == id || find(target) == nullptr || self == nullptr) return kIllegalArgument;
    // Only a physical display can show another's picture.
    if (self->output == 0) return kIllegalArgument;
    newMirrors[id] = target;
  }
  for (const auto& [id, target] : newMirrors) {
    if (newMirrors.count(target) != 0) return kIllegalArgument;  // no chains of mirrors
  }
  for (const auto& [id, mode] : modeReq) {
    Entry* e = find(id);
    if (e == nullptr) return kIllegalArgument;
    if (e->owned != nullptr) {
      const auto& ms = e->owned->modes;
      if (std::find(ms.begin(), ms.end(), mode) == ms.end()) return kIllegalArgument;
      continue;
    }
    if (e->output == 0) return kIllegalArgument;
  }

  // The new modes. A physical mode is found among the output's own.
  ResourcesPtr res(XRRGetScreenResourcesCurrent(dpy, root));
  for (const auto& [id, mode] : modeReq) {
    Entry* e = find(id);
    if (e == nullptr) return kIllegalArgument;
    if (e->owned != nullptr) {
      e->owned->mode = mode;
      e->info.mode = mode;
      e->scale = std::max(1, mode.pixelWidth / std::max(1, mode.width));
      continue;
    }
    OutputInfoPtr out(res ? XRRGetOutputInfo(dpy, res.get(), e->output) : nullptr);
    RRMode chosen = 0;
    for (int i = 0; out && i < out->nmode && chosen == 0; ++i) {
      const auto* info = findMode(res.get(), out->modes[i]);
      if (info == nullptr) continue;
      const auto dm = physicalMode(*info, e->rotation, i < out->npreferred);
      if (dm.pixelWidth == mode.pixelWidth && dm.pixelHeight == mode.pixelHeight &&
          (mode.refreshHz <= 0 || std::abs(dm.refreshHz - mode.refreshHz) < 0.5)) {
        chosen = out->modes[i];
      }
    }
    if (chosen == 0) return kIllegalArgument;
    e->modeId = chosen;
    e->info.mode = mode;
  }

  // The requested layout in points; the main display is the first one at (0, 0).
  std::vector<PointRect> points;
  DisplayId previousMain = 0;
  for (const auto& e : entries) {
    if (e.info.main) previousMain = e.info.id;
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
  // The main display: one placed at (0, 0) by this transaction, else the main display
  // before if it is still at (0, 0), else the first there.
  DisplayId mainId = 0;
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
    if (before != after) flags[e.info.id] |= after != 0 ? reconfig::kMirror : reconfig::kUnMirror;
  }
  for (const auto& [id, mode] : modeReq) flags[id] |= reconfig::kSetMode;
  if (mainId != previousMain) {
    flags[mainId] |= reconfig::kSetMain;
    if (previousMain != 0) flags[previousMain] |= reconfig::kSetMain;
  }

  std::vector<PointRect> before;
  for (const auto& e : entries) before.push_back(e.info.bounds);
  const int rc = placeAll(entries, points, mainId, newMirrors);
  mirrors = newMirrors;
  updateDirty();
  auto after = snapshot();
  for (const auto& a : after) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].info.id == a.info.id && !(before[i] == a.info.bounds))
        flags[a.info.id] |= reconfig::kMoved;
    }
  }
  for (const auto& [id, f] : flags) {
    if (f != 0) notices.emplace_back(id, f);
  }
  return rc;
}

void X11DisplaySystem::Impl::removeOwned(DisplayId id, x11::Notices& notices) {
  auto it = owned.find(id);
  if (it == owned.end()) return;
  const bool wasOnline = it->second.online && !lost;
  const Atom name = it->second.name;
  bool wasMain = false;
  if (wasOnline) {
    for (const auto& e : snapshot()) {
      if (e.info.id == id) wasMain = e.info.main;
    }
    XErrorTrap trap(dpy);
    XRRDeleteMonitor(dpy, root, name);
    trap.sync();
    notices.emplace_back(id, reconfig::kRemoved);
  }
  owned.erase(it);
  watchdog.monitorRemoved(name);
  for (auto m = mirrors.begin(); m != mirrors.end();) {
    if (m->second == id || m->first == id) {
      notices.emplace_back(m->first, reconfig::kUnMirror);
      m = mirrors.erase(m);
    } else {
      ++m;
    }
  }
  if (lost) return;
  bool anyOnline = false;
  for (const auto& [oid, d] : owned) anyOnline = anyOnline || d.online;
  if (!anyOnline && mirrors.empty()) {
    // Nothing of ours is left: the desktop goes back to how it was found.
    transformed.clear();
    restoreDesktop(dpy, root, original);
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
      if (e.info.main && !wasMain) mainId = e.info.id;
    }
    if (mainId == 0) {
      for (const auto& e : entries) {
        if (mainId == 0 && e.output != 0 && e.info.mirrors == 0) mainId = e.info.id;
      }
    }
    placeAll(entries, points, mainId, mirrors);
    updateDirty();
    if (wasMain && mainId != 0) notices.emplace_back(mainId, reconfig::kSetMain);
  }
}

void X11DisplaySystem::Impl::updateDirty() {
  if (lost) return;
  const auto now = internal::readDesktop(dpy, root);
  bool same = now.width == original.width && now.height == original.height &&
              now.primary == original.primary && now.crtcs.size() == original.crtcs.size();
  for (std::size_t i = 0; same && i < now.crtcs.size(); ++i) {
    const auto &a = now.crtcs[i], &b = original.crtcs[i];
    same = a.crtc == b.crtc && a.x == b.x && a.y == b.y && a.mode == b.mode && a.rotation == b.rotation;
  }
  same = same && transformed.empty();
  if (dirty != !same) {
    dirty = !same;
    watchdog.setDirty(dirty);
  }
}

}  // namespace orv::platform::linux_
