#include "platform/linux/X11DisplaySystem.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include "platform/internal/HandlerList.h"
#include "platform/internal/PixelLayout.h"
#include "platform/linux/X11Errors.h"
#include "platform/linux/internal/X11Desktop.h"

namespace orv::platform::linux_ {

namespace {

// Ids of displays without an output: the monitor's name atom with this bit. XIDs and
// atoms have their top three bits clear, so these never meet an output's id.
constexpr DisplayId kMonitorIdBit = 1u << 30;

// Answers of complete() that are not X error codes (the numbering of the platform's own
// display services).
constexpr int kFailure = 1000;
constexpr int kIllegalArgument = 1001;
constexpr int kRangeCheck = 1007;

// A monitor name is an atom; this bounds what a peer-given name can make us intern.
constexpr std::size_t kMaxNameBytes = 200;

struct XFree_ {
  void operator()(XRRScreenResources* r) const { XRRFreeScreenResources(r); }
  void operator()(XRROutputInfo* o) const { XRRFreeOutputInfo(o); }
  void operator()(XRRCrtcInfo* c) const { XRRFreeCrtcInfo(c); }
  void operator()(XRRMonitorInfo* m) const { XRRFreeMonitors(m); }
};
using ResourcesPtr = std::unique_ptr<XRRScreenResources, XFree_>;
using OutputInfoPtr = std::unique_ptr<XRROutputInfo, XFree_>;
using CrtcInfoPtr = std::unique_ptr<XRRCrtcInfo, XFree_>;
using MonitorsPtr = std::unique_ptr<XRRMonitorInfo, XFree_>;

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

const XRRModeInfo* findMode(const XRRScreenResources* res, RRMode id) {
  for (int i = 0; i < res->nmode; ++i) {
    if (res->modes[i].id == id) return &res->modes[i];
  }
  return nullptr;
}

double refreshOf(const XRRModeInfo& m) {
  if (m.hTotal == 0 || m.vTotal == 0) return 0;
  double rate = static_cast<double>(m.dotClock) / (static_cast<double>(m.hTotal) * static_cast<double>(m.vTotal));
  if ((m.modeFlags & RR_DoubleScan) != 0) rate /= 2;
  if ((m.modeFlags & RR_Interlace) != 0) rate *= 2;
  return std::round(rate * 100) / 100;
}

DisplayMode physicalMode(const XRRModeInfo& m, Rotation rotation, bool native) {
  int w = static_cast<int>(m.width), h = static_cast<int>(m.height);
  if ((rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0) std::swap(w, h);
  return {w, h, w, h, refreshOf(m), native};
}

// Cuts a name to at most kMaxNameBytes without splitting a UTF-8 sequence.
std::string boundedName(std::string name) {
  if (name.size() <= kMaxNameBytes) return name;
  std::size_t cut = kMaxNameBytes;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

}  // namespace

// One virtual display of ours.
struct OwnedDisplay {
  DisplayId id = 0;
  Atom name = 0;
  std::string title;
  VirtualDisplayDescriptor descriptor;
  std::vector<DisplayMode> modes;
  DisplayMode mode;
  bool online = false;  // its monitor exists
  std::uint64_t sequence = 0;
};

// One display as the server shows it now.
struct Entry {
  DisplayInfo info;
  int scale = 1;
  // physical displays
  RROutput output = 0;
  RRCrtc crtc = 0;
  RRMode modeId = 0;
  Rotation rotation = RR_Rotate_0;
  std::vector<RROutput> crtcOutputs;
  // monitors without output
  Atom monitor = 0;
  bool primaryFlag = false;
  OwnedDisplay* owned = nullptr;
};

struct X11DisplaySystem::Impl {
  std::string serverName;
  Display* dpy = nullptr;
  Window root = 0;
  std::mutex mutex;  // guards dpy and everything below
  internal::DesktopState original;
  internal::DesktopWatchdog watchdog;
  bool dirty = false;
  std::map<DisplayId, OwnedDisplay> owned;
  std::uint64_t nextSequence = 1;
  std::map<DisplayId, DisplayId> mirrors;  // mirroring display -> the one it shows
  std::map<RRCrtc, bool> transformed;      // CRTCs we gave a scaling transform
  int maxWidth = 0;
  int maxHeight = 0;
  std::shared_ptr<platform::internal::HandlerList> handlers = std::make_shared<platform::internal::HandlerList>();

  // The event thread's own connection.
  Display* events = nullptr;
  Window stopWindow = 0;
  Atom stopAtom = 0;
  int eventBase = 0;
  std::thread eventThread;

  ~Impl();
  std::vector<Entry> snapshot();  // with mutex held
  void fillPoints(std::vector<Entry>& entries);
  int apply(const std::map<DisplayId, std::pair<int, int>>& origins, const std::map<DisplayId, DisplayId>& mirrorReq,
            const std::map<DisplayId, DisplayMode>& modeReq, std::vector<std::pair<DisplayId, std::uint32_t>>& notices);
  int placeAll(std::vector<Entry>& entries, const std::vector<PointRect>& points, DisplayId mainId,
               const std::map<DisplayId, DisplayId>& newMirrors);
  void setMonitor(const OwnedDisplay& d, const PixelRect& r, bool primary);
  void removeOwned(DisplayId id, std::vector<std::pair<DisplayId, std::uint32_t>>& notices);
  void updateDirty();
  void runEvents();
  void send(const std::vector<std::pair<DisplayId, std::uint32_t>>& notices) {
    for (const auto& [id, flags] : notices) handlers->notify(id, flags);
  }
};

X11DisplaySystem::Impl::~Impl() {
  if (events != nullptr) {
    if (eventThread.joinable()) {
      XClientMessageEvent stop{};
      stop.type = ClientMessage;
      stop.window = stopWindow;
      stop.message_type = stopAtom;
      stop.format = 32;
      {
        std::lock_guard lock(mutex);
        XSendEvent(dpy, stopWindow, False, NoEventMask, reinterpret_cast<XEvent*>(&stop));
        XFlush(dpy);
      }
      eventThread.join();
    }
    XCloseDisplay(events);
  }
  if (dpy != nullptr) {
    std::vector<std::pair<DisplayId, std::uint32_t>> ignored;
    {
      std::lock_guard lock(mutex);
      std::vector<DisplayId> ids;
      for (const auto& [id, d] : owned) ids.push_back(id);
      for (auto id : ids) removeOwned(id, ignored);
    }
    XCloseDisplay(dpy);
  }
}

std::vector<Entry> X11DisplaySystem::Impl::snapshot() {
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
        if (const auto* mode = findMode(res.get(), crtc->mode)) e.info.mode = physicalMode(*mode, crtc->rotation, false);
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
  std::stable_sort(physical.begin(), physical.end(),
                   [&](const Entry& a, const Entry& b) { return outputOrder[a.output] < outputOrder[b.output]; });
  // Ours in creation order, after any foreign monitor.
  std::stable_sort(others.begin(), others.end(), [](const Entry& a, const Entry& b) {
    const std::uint64_t sa = a.owned != nullptr ? a.owned->sequence : 0, sb = b.owned != nullptr ? b.owned->sequence : 0;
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
    if (all[i].info.mirrors == 0 && r.x <= 0 && r.y <= 0 && r.x + r.width > 0 && r.y + r.height > 0) mainIndex = i;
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
        target[i] = {target[t].x, target[t].y, entries[i].info.mode.pixelWidth, entries[i].info.mode.pixelHeight};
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
  const double mmPerPxX = original.width > 0 && original.mmWidth > 0 ? double(original.mmWidth) / original.width : 25.4 / 96;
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
          XRRSetCrtcConfig(dpy, res.get(), e.crtc, CurrentTime, r.x, r.y, e.modeId, e.rotation, e.crtcOutputs.data(),
                           static_cast<int>(e.crtcOutputs.size()));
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
            if (other.info.id != m->second || e.info.mode.pixelWidth <= 0 || e.info.mode.pixelHeight <= 0) continue;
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
                                  const std::map<DisplayId, DisplayMode>& modeReq,
                                  std::vector<std::pair<DisplayId, std::uint32_t>>& notices) {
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
  DisplayId mainId = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool atOrigin = points[i].x == 0 && points[i].y == 0 && newMirrors.count(entries[i].info.id) == 0;
    if (atOrigin && (mainId == 0 || entries[i].info.id == previousMain)) mainId = entries[i].info.id;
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
      if (entries[i].info.id == a.info.id && !(before[i] == a.info.bounds)) flags[a.info.id] |= reconfig::kMoved;
    }
  }
  for (const auto& [id, f] : flags) {
    if (f != 0) notices.emplace_back(id, f);
  }
  return rc;
}

void X11DisplaySystem::Impl::removeOwned(DisplayId id, std::vector<std::pair<DisplayId, std::uint32_t>>& notices) {
  auto it = owned.find(id);
  if (it == owned.end()) return;
  const bool wasOnline = it->second.online;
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
  const auto now = internal::readDesktop(dpy, root);
  bool same = now.width == original.width && now.height == original.height && now.primary == original.primary &&
              now.crtcs.size() == original.crtcs.size();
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

void X11DisplaySystem::Impl::runEvents() {
  for (;;) {
    XEvent ev;
    XNextEvent(events, &ev);
    if (ev.type == ClientMessage && ev.xclient.window == stopWindow && ev.xclient.message_type == stopAtom) return;
    if (ev.type == eventBase + RRScreenChangeNotify) {
      XRRUpdateConfiguration(&ev);
      handlers->notify(0, reconfig::kMoved | reconfig::kSetMode);
    } else if (ev.type == eventBase + RRNotify) {
      const auto* n = reinterpret_cast<const XRRNotifyEvent*>(&ev);
      DisplayId id = 0;
      if (n->subtype == RRNotify_OutputChange) id = static_cast<DisplayId>(reinterpret_cast<const XRROutputChangeNotifyEvent*>(&ev)->output);
      handlers->notify(id, reconfig::kMoved | reconfig::kSetMode);
    }
  }
}

namespace {

class X11VirtualHandle final : public VirtualDisplayHandle {
 public:
  X11VirtualHandle(std::shared_ptr<X11DisplaySystem::Impl> impl, DisplayId id) : impl_(std::move(impl)), id_(id) {}
  ~X11VirtualHandle() override {
    std::vector<std::pair<DisplayId, std::uint32_t>> notices;
    {
      std::lock_guard lock(impl_->mutex);
      impl_->removeOwned(id_, notices);
    }
    impl_->send(notices);
  }
  DisplayId id() const override { return id_; }

  base::Result<void> applySettings(const VirtualDisplaySettings& settings) override {
    std::uint32_t flags = 0;
    {
      std::lock_guard lock(impl_->mutex);
      auto it = impl_->owned.find(id_);
      if (it == impl_->owned.end()) return base::makeError(base::Errc::notFound, "the virtual display has gone");
      OwnedDisplay& d = it->second;
      auto modes = virtualDisplayModes(settings, d.descriptor.maxPixelsWide, d.descriptor.maxPixelsHigh);
      if (modes.empty()) return base::makeError(base::Errc::invalidInput, "no mode fits the display's maximum size");
      const auto previousModes = d.modes;
      const auto previousMode = d.mode;
      d.modes = modes;
      d.mode = modes.front();
      auto entries = impl_->snapshot();
      std::vector<PointRect> points;
      DisplayId mainId = 0;
      double right = 0;
      for (auto& e : entries) {
        if (e.info.main) mainId = e.info.id;
        if (e.info.mirrors == 0) right = std::max(right, e.info.bounds.maxX());
        if (e.owned == &d) {
          e.info.mode = d.mode;
          e.scale = std::max(1, d.mode.pixelWidth / std::max(1, d.mode.width));
          e.info.bounds.width = d.mode.width;
          e.info.bounds.height = d.mode.height;
        }
        points.push_back(e.info.bounds);
      }
      if (!d.online) {
        // A new display comes online right of all others, at the top.
        Entry e;
        e.info.id = d.id;
        e.info.mode = d.mode;
        e.scale = std::max(1, d.mode.pixelWidth / std::max(1, d.mode.width));
        e.owned = &d;
        e.info.pixelBounds = {-1, -1, 0, 0};
        entries.push_back(e);
        points.push_back({right, 0, static_cast<double>(d.mode.width), static_cast<double>(d.mode.height)});
        impl_->watchdog.monitorAdded(d.name);
        flags = reconfig::kAdded;
      } else {
        flags = reconfig::kSetMode;
      }
      const int rc = impl_->placeAll(entries, points, mainId, impl_->mirrors);
      impl_->updateDirty();
      if (rc != 0) {
        d.modes = previousModes;
        d.mode = previousMode;
        return base::makeError(base::Errc::failed, "the X server refused the monitor (error " + std::to_string(rc) + ")");
      }
    }
    impl_->handlers->notify(id_, flags);
    return {};
  }

 private:
  std::shared_ptr<X11DisplaySystem::Impl> impl_;
  DisplayId id_;
};

class X11Configuration final : public DisplayConfiguration {
 public:
  explicit X11Configuration(std::shared_ptr<X11DisplaySystem::Impl> impl) : impl_(std::move(impl)) {}
  void setOrigin(DisplayId display, int x, int y) override { origins_[display] = {x, y}; }
  void setMirror(DisplayId display, DisplayId mirrorOf) override { mirrors_[display] = mirrorOf; }
  void setMode(DisplayId display, const DisplayMode& mode) override { modes_[display] = mode; }

  int complete() override {
    if (done_) return kFailure;
    done_ = true;
    std::vector<DisplayId> touched;
    for (const auto& [id, o] : origins_) touched.push_back(id);
    for (const auto& [id, m] : mirrors_) touched.push_back(id);
    for (const auto& [id, m] : modes_) touched.push_back(id);
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (auto id : touched) impl_->handlers->notify(id, reconfig::kBeginConfiguration);
    std::vector<std::pair<DisplayId, std::uint32_t>> notices;
    int rc = 0;
    {
      std::lock_guard lock(impl_->mutex);
      rc = impl_->apply(origins_, mirrors_, modes_, notices);
    }
    impl_->send(notices);
    return rc;
  }

 private:
  std::shared_ptr<X11DisplaySystem::Impl> impl_;
  bool done_ = false;
  std::map<DisplayId, std::pair<int, int>> origins_;
  std::map<DisplayId, DisplayId> mirrors_;
  std::map<DisplayId, DisplayMode> modes_;
};

}  // namespace

base::Result<std::shared_ptr<X11DisplaySystem>> X11DisplaySystem::open(const std::string& displayName) {
  installX11ErrorHandlers();
  auto impl = std::make_shared<Impl>();
  impl->dpy = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (impl->dpy == nullptr) {
    return base::makeError(base::Errc::unavailable, "cannot connect to the X server " + displayName);
  }
  impl->serverName = DisplayString(impl->dpy);
  impl->root = DefaultRootWindow(impl->dpy);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(impl->dpy, &eventBase, &errorBase) || !XRRQueryVersion(impl->dpy, &major, &minor) ||
      major < 1 || (major == 1 && minor < 5)) {
    return base::makeError(base::Errc::unsupported, "the X server has no RandR 1.5");
  }
  impl->eventBase = eventBase;
  int minW = 0, minH = 0;
  XRRGetScreenSizeRange(impl->dpy, impl->root, &minW, &minH, &impl->maxWidth, &impl->maxHeight);
  impl->original = internal::readDesktop(impl->dpy, impl->root);

  impl->events = XOpenDisplay(impl->serverName.c_str());
  if (impl->events != nullptr) {
    Window eroot = DefaultRootWindow(impl->events);
    XRRSelectInput(impl->events, eroot, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    impl->stopWindow = XCreateWindow(impl->events, eroot, 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    impl->stopAtom = XInternAtom(impl->events, "_ORV_DISPLAY_EVENTS_STOP", False);
    XSync(impl->events, False);
    impl->eventThread = std::thread([raw = impl.get()] { raw->runEvents(); });
  }
  return std::make_shared<X11DisplaySystem>(std::move(impl));
}

X11DisplaySystem::X11DisplaySystem(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11DisplaySystem::~X11DisplaySystem() = default;

std::string X11DisplaySystem::serverName() const { return impl_->serverName; }

std::vector<DisplayInfo> X11DisplaySystem::onlineDisplays() {
  std::lock_guard lock(impl_->mutex);
  std::vector<DisplayInfo> out;
  for (auto& e : impl_->snapshot()) out.push_back(std::move(e.info));
  return out;
}

std::vector<DisplayMode> X11DisplaySystem::modes(DisplayId display) {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->owned.find(display);
  if (it != impl_->owned.end()) return it->second.online ? it->second.modes : std::vector<DisplayMode>{};
  std::vector<DisplayMode> out;
  for (const auto& e : impl_->snapshot()) {
    if (e.info.id != display) continue;
    if (e.output == 0) return {e.info.mode};
    ResourcesPtr res(XRRGetScreenResourcesCurrent(impl_->dpy, impl_->root));
    OutputInfoPtr info(res ? XRRGetOutputInfo(impl_->dpy, res.get(), e.output) : nullptr);
    for (int i = 0; info && i < info->nmode; ++i) {
      if (const auto* m = findMode(res.get(), info->modes[i])) out.push_back(physicalMode(*m, e.rotation, i < info->npreferred));
    }
  }
  return out;
}

base::Result<std::unique_ptr<VirtualDisplayHandle>> X11DisplaySystem::createVirtualDisplay(
    const VirtualDisplayDescriptor& descriptor) {
  if (descriptor.maxPixelsWide == 0 || descriptor.maxPixelsHigh == 0) {
    return base::makeError(base::Errc::invalidInput, "a virtual display needs a size");
  }
  std::lock_guard lock(impl_->mutex);
  if (descriptor.maxPixelsWide > static_cast<std::uint32_t>(impl_->maxWidth) ||
      descriptor.maxPixelsHigh > static_cast<std::uint32_t>(impl_->maxHeight)) {
    return base::makeError(base::Errc::unsupported, "the X server's framebuffer cannot hold " +
                                                        std::to_string(descriptor.maxPixelsWide) + "x" +
                                                        std::to_string(descriptor.maxPixelsHigh));
  }
  if (!impl_->watchdog.running()) {
    auto why = impl_->watchdog.start(impl_->serverName, impl_->original);
    if (!why.empty()) return base::makeError(base::Errc::unavailable, why);
  }
  // A unique monitor name: the display's name, numbered when another monitor has it.
  std::vector<std::string> taken;
  for (const auto& e : impl_->snapshot()) taken.push_back(e.info.name);
  for (const auto& [id, d] : impl_->owned) taken.push_back(d.title);
  const std::string base = boundedName(descriptor.name.empty() ? "Orvelline" : descriptor.name);
  std::string title = base;
  for (int n = 2; std::find(taken.begin(), taken.end(), title) != taken.end(); ++n) {
    title = base + " " + std::to_string(n);
  }
  OwnedDisplay d;
  d.name = XInternAtom(impl_->dpy, title.c_str(), False);
  if (d.name == None) return base::makeError(base::Errc::failed, "cannot name the monitor");
  d.id = static_cast<DisplayId>(d.name) | kMonitorIdBit;
  d.title = title;
  d.descriptor = descriptor;
  d.sequence = impl_->nextSequence++;
  const DisplayId id = d.id;
  impl_->owned[id] = std::move(d);
  return std::unique_ptr<VirtualDisplayHandle>(std::make_unique<X11VirtualHandle>(impl_, id));
}

base::Result<std::unique_ptr<DisplayConfiguration>> X11DisplaySystem::beginConfiguration() {
  return std::unique_ptr<DisplayConfiguration>(std::make_unique<X11Configuration>(impl_));
}

DisplaySubscription X11DisplaySystem::addReconfigurationHandler(ReconfigurationHandler handler) {
  return impl_->handlers->add(std::move(handler));
}

}  // namespace orv::platform::linux_
