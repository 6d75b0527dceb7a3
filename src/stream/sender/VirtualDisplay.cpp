/*
 * Creates software displays through the display system, selects the mode that fits the stream and
 * keeps the group placed around one physical display. create() registers a display without
 * arranging it; selectBestMode() then polls for the mode, forces one arrangement, checks it after
 * a pause and starts the watch on system changes. Those changes, like parking and a new
 * arrangement, lead back to arrangeAll(), which compares a fresh snapshot with the wanted layout
 * and reconfigures only if they differ or a pass is forced. The state shared by all displays has
 * no lock, so callbacks from the system hop to the main queue before touching it.
 */
#include "stream/sender/VirtualDisplay.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <string>

#include "base/Queue.h"
#include "base/Random.h"
#include "platform/Facilities.h"
#include "services/Log.h"

namespace orv::stream {

namespace {

using platform::DisplayInfo;
using platform::PointRect;

// Each look is followed by one interval, so a mode that never appears costs 20 * 0.15 = 3 s before
// the arrangement goes ahead without it.
constexpr int kModeLooks = 20;
constexpr double kModeLookInterval = 0.15;  // s
constexpr double kSettleDelay = 1.2;        // s, before the second arrangement
constexpr double kReconfigDebounce = 1.0;   // s after the last change of a burst
constexpr int kMaxFailedAttempts = 3;
constexpr double kModeRefreshHz = 60;

struct Shared {
  std::shared_ptr<platform::DisplaySystem> system;  // empty: the installed facility
  // Weak entries: the registry gives the order of placement but keeps no display alive. Whoever
  // holds the pointer from create() owns the display.
  std::vector<std::weak_ptr<VirtualDisplay>> registry;
  model::Arrangement current = model::Arrangement::extended;
  int failedAttempts = 0;
  // Makes the next arrangeAll() that finds a live display skip verification, once.
  bool forceNext = false;
  bool watching = false;
  base::Timer reconfigWork;
  platform::DisplaySubscription reconfigCallback;
  // The physical display the last arrangement was built around.
  DisplayId lastPrimary = 0;
  // Bumped by useDisplaySystem(): work posted for an earlier state is dropped.
  std::uint64_t generation = 0;
};

Shared& shared() {
  static auto* s = new Shared;  // never destroyed: timers may refer to it during exit
  return *s;
}

platform::DisplaySystem& displaySystem() {
  auto& s = shared();
  if (s.system) return *s.system;
  return *platform::facilities().displays;
}

// One look at the online displays, by id.
class Snapshot {
 public:
  explicit Snapshot(std::vector<DisplayInfo> displays) : displays_(std::move(displays)) {}
  const std::vector<DisplayInfo>& all() const { return displays_; }
  // The pointer refers into this snapshot and must not outlive it. The accessors below turn an
  // unknown id into false, 0 or an empty rectangle, so a display that is not online counts as
  // unmirrored, not main and 0 points wide.
  const DisplayInfo* find(DisplayId id) const {
    for (const auto& d : displays_) {
      if (d.id == id) return &d;
    }
    return nullptr;
  }
  bool inMirrorSet(DisplayId id) const {
    const auto* d = find(id);
    return d != nullptr && d->inMirrorSet;
  }
  bool isMain(DisplayId id) const {
    const auto* d = find(id);
    return d != nullptr && d->main;
  }
  DisplayId mirrorOf(DisplayId id) const {
    const auto* d = find(id);
    return d != nullptr ? d->mirrors : 0;
  }
  PointRect bounds(DisplayId id) const {
    const auto* d = find(id);
    return d != nullptr ? d->bounds : PointRect{};
  }
  int width(DisplayId id) const { return static_cast<int>(bounds(id).width); }

  // Later displays of the list are unmirrored and overlap none before them; touching
  // edges are fine (the 1-point inset).
  bool chainOK(const std::vector<DisplayId>& list) const {
    // A single display passes even when it is mirrored, and the first of a longer list is not
    // tested for mirroring either. Callers check the first one themselves where it matters; in the
    // mirror arrangement it is expected to be in a mirror set.
    if (list.size() < 2) return true;
    for (std::size_t n = 1; n < list.size(); ++n) {
      if (inMirrorSet(list[n])) return false;
      // With neighbours at 0 to 1440 and from 1440 on, the inset rectangle starts at 1441 and does
      // not meet the first. Without the inset, a shared edge could depend on how the intersection
      // test treats borders.
      const PointRect inner = bounds(list[n]).insetBy(1);
      for (std::size_t k = 0; k < n; ++k) {
        if (inner.intersects(bounds(list[k]))) return false;
      }
    }
    return true;
  }

 private:
  std::vector<DisplayInfo> displays_;
};

std::string boolText(bool b) { return b ? "true" : "false"; }

// The default text form of a list of strings: ["a", "b"].
std::string listText(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + items[i] + "\"";
  }
  return out + "]";
}

// The physical display the arrangement is built around: the built-in panel; else the
// user's primary monitor (the main display, when it is a real one); else, while a
// virtual display is the main one, the display chosen before; else the first real one,
// else the first.
std::optional<DisplayId> primaryOf(const Snapshot& snap, const std::vector<DisplayId>& physical,
                                   DisplayId chosenBefore) {
  if (physical.empty()) return std::nullopt;
  // Runs one rule over the whole list before the next rule is tried, so a built-in panel at the
  // end still wins over a main monitor at the front.
  auto first = [&](auto pred) -> std::optional<DisplayId> {
    for (auto id : physical) {
      const auto* d = snap.find(id);
      if (d != nullptr && pred(*d)) return id;
    }
    return std::nullopt;
  };
  if (auto p = first([](const DisplayInfo& d) { return d.builtIn; })) return p;
  if (auto p = first([](const DisplayInfo& d) { return d.main && !d.isVirtual; })) return p;
  // In the main arrangement no real display is the main one. Without this rule the choice would
  // fall to list order and could jump from one monitor to another between two checks.
  if (auto p = first([&](const DisplayInfo& d) { return d.id == chosenBefore; })) return p;
  if (auto p = first([](const DisplayInfo& d) { return !d.isVirtual; })) return p;
  // Reached when the list holds only virtual displays, which can be parked ones or those of
  // another program.
  return physical.front();
}

// Works from one snapshot throughout: pick the primary, verify, and if needed write a complete new
// layout in a single configuration. It does not wait for the effect; the next call judges the
// result from a new snapshot.
void arrangeAll() {
  auto& s = shared();
  const model::Arrangement a = s.current;
  std::vector<DisplayId> ids;
  for (const auto& vd : VirtualDisplay::live()) ids.push_back(vd->displayID());
  // Returning here leaves forceNext set, so a forced pass is not lost while no display is live.
  if (ids.empty()) return;
  const DisplayId first = ids[0];

  auto& system = displaySystem();
  const Snapshot snap(system.onlineDisplays());
  std::vector<DisplayId> physical;
  // Physical here means not in the live list, so a parked display that is still online is
  // included; primaryOf() sorts such displays behind real ones.
  for (const auto& d : snap.all()) {
    if (std::find(ids.begin(), ids.end(), d.id) == ids.end()) physical.push_back(d.id);
  }
  const std::optional<DisplayId> primary = primaryOf(snap, physical, s.lastPrimary);
  if (primary) s.lastPrimary = *primary;

  const bool force = std::exchange(s.forceNext, false);
  if (!force) {
    bool ok = false;
    if (!primary) {
      ok = !snap.inMirrorSet(first) && snap.chainOK(ids);
    } else {
      switch (a) {
        case model::Arrangement::main:
          ok = !snap.inMirrorSet(first) && snap.isMain(first) && snap.chainOK(ids);
          break;
        case model::Arrangement::mirror:
          // Whether the first virtual display is in a mirror set is not asked, since the primary
          // showing it is the goal. chainOK() still requires the further ones to be unmirrored and
          // free of overlap.
          ok = snap.mirrorOf(*primary) == first && snap.chainOK(ids);
          break;
        case model::Arrangement::extended: {
          std::vector<DisplayId> chain{*primary};
          chain.insert(chain.end(), ids.begin(), ids.end());
          // A lone virtual display may sit anywhere beside the main screen, so a position the user
          // chose is kept. With two or more, the chain including the primary must be free of
          // overlaps.
          ok = !snap.inMirrorSet(first) && snap.isMain(*primary) && (ids.size() == 1 || snap.chainOK(chain));
          break;
        }
      }
    }
    if (ok) {
      s.failedAttempts = 0;
      return;
    }
  }

  // Tested after verification, so a layout that has become right by other means still clears the
  // count. Without the limit, a system that keeps refusing the layout while reporting changes
  // could cause endless reconfiguring.
  if (s.failedAttempts >= kMaxFailedAttempts) return;  // given up until a reset
  // Counted before the configuration begins, so a refused begin uses up an attempt too. Three
  // failures bring the count to 3, and the next call stops above.
  s.failedAttempts += 1;

  std::vector<std::string> before;
  for (auto id : ids) {
    before.push_back(std::to_string(id) + ":gespiegelt=" + boolText(snap.inMirrorSet(id)) +
                     ",main=" + boolText(snap.isMain(id)));
  }

  auto begun = system.beginConfiguration();
  if (!begun.ok()) return;
  auto& config = **begun;
  // Mirroring is dissolved for all displays but the primary, whose mirror setting depends on the
  // arrangement and is made in the switch.
  for (const auto& d : snap.all()) {
    if (!primary || d.id != *primary) config.setMirror(d.id, 0);
  }
  // x is the left edge of the next virtual display, start the first one not yet placed. For a
  // 1440-point primary and virtual displays of 1920 and 1280, extended puts them at 0, 1440 and
  // 3360; main puts the primary at -1440 and the virtual ones at 0 and 1920. With no primary the
  // row simply starts at 0.
  int x = 0;
  std::size_t start = 0;
  if (primary) {
    switch (a) {
      case model::Arrangement::main:
        config.setMirror(*primary, 0);
        config.setOrigin(first, 0, 0);
        config.setOrigin(*primary, -snap.width(*primary), 0);
        x = snap.width(first);
        start = 1;
        break;
      case model::Arrangement::mirror:
        config.setOrigin(first, 0, 0);
        config.setMirror(*primary, first);
        x = snap.width(first);
        start = 1;
        break;
      case model::Arrangement::extended:
        config.setMirror(*primary, 0);
        config.setOrigin(*primary, 0, 0);
        x = snap.width(*primary);
        start = 0;
        break;
    }
  }
  for (std::size_t i = start; i < ids.size(); ++i) {
    config.setOrigin(ids[i], x, 0);
    x += snap.width(ids[i]);
  }
  const auto r = config.complete();
  // The result: 0, or the display system's reason.
  services::Log::info("Anordnung " + std::string(a.rawValue()) + " für " + std::to_string(ids.size()) +
                      " virtuelle(s) Display(s) gesetzt (" + (r.ok() ? std::string("0") : r.error().text) +
                      "), vorher " + listText(before));
}

// Drops the entries of displays that have gone, and `except` if given.
void pruneRegistry(const VirtualDisplay* except) {
  auto& reg = shared().registry;
  reg.erase(std::remove_if(reg.begin(), reg.end(),
                           [&](const std::weak_ptr<VirtualDisplay>& w) {
                             auto vd = w.lock();
                             return !vd || vd.get() == except;
                           }),
            reg.end());
}

// Each report of a burst replaces the pending timer: reports at 0, 0.3 and 0.8 s give one check at
// 1.8 s. The watch is tested again because a report may already be queued when destroy() ends it.
void scheduleReconfigCheck(std::uint64_t generation) {
  auto& s = shared();
  if (s.generation != generation || !s.watching) return;
  s.reconfigWork = base::Queue::main().after(kReconfigDebounce, [generation] {
    if (shared().generation == generation) arrangeAll();
  });
}

void startWatching() {
  auto& s = shared();
  if (s.watching) return;
  s.watching = true;
  const std::uint64_t generation = s.generation;
  s.reconfigCallback =
      displaySystem().addReconfigurationHandler([generation](DisplayId, std::uint32_t flags) {
        if ((flags & platform::reconfig::kBeginConfiguration) != 0) return;
        base::Queue::main().async([generation] { scheduleReconfigCheck(generation); });
      });
}

}  // namespace

VirtualDisplay::VirtualDisplay(std::string name, int pixelWidth, int pixelHeight, bool hiDPI)
    : pixelWidth_(pixelWidth), pixelHeight_(pixelHeight), hiDPI_(hiDPI), name_(std::move(name)) {}

VirtualDisplay::~VirtualDisplay() = default;

base::Result<std::shared_ptr<VirtualDisplay>> VirtualDisplay::create(std::string name, int pixelWidth,
                                                                     int pixelHeight, bool hiDPI,
                                                                     SizeMM sizeMM) {
  if (pixelWidth <= 0 || pixelHeight <= 0) {
    return base::makeError(base::Errc::invalidInput, "a virtual display needs a size");
  }
  auto& s = shared();
  // The constructor is private, so std::make_shared cannot reach it.
  std::shared_ptr<VirtualDisplay> vd(new VirtualDisplay(std::move(name), pixelWidth, pixelHeight, hiDPI));

  platform::VirtualDisplayDescriptor descriptor;
  descriptor.name = vd->name_;
  descriptor.maxPixelsWide = static_cast<std::uint32_t>(pixelWidth);
  descriptor.maxPixelsHigh = static_cast<std::uint32_t>(pixelHeight);
  descriptor.widthMM = sizeMM.width;
  descriptor.heightMM = sizeMM.height;
  descriptor.vendorId = kVirtualDisplayVendorId;
  descriptor.productId = kVirtualDisplayProductId;
  // Vendor and product are the same for all these displays; the serial number is what can tell two
  // of them apart.
  descriptor.serialNumber = base::randomBetween(1, 65535);
  descriptor.onTerminated = [] {};
  auto created = displaySystem().createVirtualDisplay(descriptor);
  if (!created.ok()) return created.error();
  if (!*created || (*created)->id() == 0) {
    return base::makeError(base::Errc::failed, "the display system gave the virtual display no id");
  }

  platform::VirtualDisplaySettings settings;
  settings.hiDPI = hiDPI;
  settings.modes.push_back({pixelWidth, pixelHeight, kModeRefreshHz});
  // A stream 3840 pixels wide also gets a mode 1920 wide. lookForMode() halves with the same
  // integer division, so odd sizes round alike in both places.
  if (hiDPI) settings.modes.push_back({pixelWidth / 2, pixelHeight / 2, kModeRefreshHz});
  // On failure the handle goes, and the display with it.
  if (auto applied = (*created)->applySettings(settings); !applied.ok()) return applied.error();

  // Registered only once the settings are accepted, so a failed creation leaves the shared state
  // untouched.
  vd->display_ = std::move(*created);
  s.registry.push_back(vd);
  s.failedAttempts = 0;
  return vd;
}

DisplayId VirtualDisplay::displayID() const { return display_ ? display_->id() : 0; }

std::optional<platform::DisplayInfo> VirtualDisplay::info() const {
  if (!display_) return std::nullopt;
  return displaySystem().display(displayID());
}

void VirtualDisplay::selectBestMode(std::function<void()> done) { lookForMode(0, std::move(done)); }

void VirtualDisplay::lookForMode(int look, std::function<void()> done) {
  const int targetWidth = hiDPI_ ? pixelWidth_ / 2 : pixelWidth_;
  auto& system = displaySystem();
  const DisplayId id = displayID();
  std::optional<platform::DisplayMode> found;
  for (const auto& m : system.modes(id)) {
    // In HiDPI the width in points is half the pixel width, so both are compared: this tells a
    // 1920-wide mode backed by 3840 pixels from a plain 1920 one.
    if (m.width == targetWidth && m.pixelWidth == pixelWidth_) {
      found = m;
      break;
    }
  }
  if (found) {
    const auto current = system.display(id);
    const bool already =
        current && current->mode.width == found->width && current->mode.pixelWidth == found->pixelWidth;
    if (!already) {
      if (auto config = system.beginConfiguration(); config.ok()) {
        (*config)->setMode(id, *found);
        // A refused mode leaves the current one; the arrangement goes on with it.
        (void)(*config)->complete();
      }
    }
    finishModeSelection(std::move(done));
    return;
  }
  // Not (yet) listed: look again after the interval; after the last look's wait, go on
  // with the mode the display has.
  std::weak_ptr<VirtualDisplay> weak = weak_from_this();
  // The weak pointer lets the display go during the wait; the search then ends without calling
  // `done`.
  modeTimer_ = base::Queue::main().after(kModeLookInterval, [weak, look, done = std::move(done)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    if (look + 1 < kModeLooks) {
      self->lookForMode(look + 1, std::move(done));
    } else {
      self->finishModeSelection(std::move(done));
    }
  });
}

// The first pass is forced, the second verifies against a snapshot taken after the mode has had
// time to settle, when widths may differ. Watching starts last, so the first display's own setup
// does not trigger checks. `done` runs even if the display system was replaced meanwhile.
void VirtualDisplay::finishModeSelection(std::function<void()> done) {
  auto& s = shared();
  s.forceNext = true;
  s.failedAttempts = 0;
  arrangeAll();
  const std::uint64_t generation = s.generation;
  modeTimer_ = base::Queue::main().after(kSettleDelay, [generation, done = std::move(done)] {
    if (shared().generation == generation) {
      arrangeAll();
      startWatching();
    }
    if (done) done();
  });
}

model::Arrangement VirtualDisplay::arrangement() { return shared().current; }

void VirtualDisplay::setSharedArrangement(model::Arrangement a) { shared().current = a; }

void VirtualDisplay::arrange(model::Arrangement a) { setArrangement(a); }

void VirtualDisplay::setArrangement(model::Arrangement a) {
  auto& s = shared();
  s.current = a;
  s.failedAttempts = 0;
  arrangeAll();
}

std::vector<std::shared_ptr<VirtualDisplay>> VirtualDisplay::live() {
  pruneRegistry(nullptr);
  std::vector<std::shared_ptr<VirtualDisplay>> out;
  for (const auto& w : shared().registry) {
    auto vd = w.lock();
    if (vd && vd->display_ && vd->displayID() != 0 && !vd->isParked_) out.push_back(std::move(vd));
  }
  return out;
}

// The handle goes first, so displayID() is 0 from here on. The watch ends once no live display is
// left, even if parked ones remain.
void VirtualDisplay::destroy() {
  display_.reset();
  pruneRegistry(this);
  auto& s = shared();
  if (s.watching && live().empty()) {
    s.watching = false;
    s.reconfigWork.cancel();
    s.reconfigCallback.cancel();
  }
}

void VirtualDisplay::setParked(bool parked) {
  if (parked == isParked_) return;
  isParked_ = parked;
  auto& s = shared();
  if (!parked) {
    // The old entry is removed before the new one is appended; otherwise the display would be
    // listed twice and placed twice.
    pruneRegistry(this);
    s.registry.push_back(weak_from_this());
  }
  s.failedAttempts = 0;
  arrangeAll();
}

void VirtualDisplay::useDisplaySystem(std::shared_ptr<platform::DisplaySystem> system) {
  auto& s = shared();
  s.reconfigWork.cancel();
  s.reconfigCallback.cancel();
  s.registry.clear();
  s.current = model::Arrangement::extended;
  s.failedAttempts = 0;
  s.forceNext = false;
  s.watching = false;
  // Cancelling does not reach tasks already queued on the main queue; they carry the old number
  // and do nothing when they run.
  s.generation += 1;
  s.lastPrimary = 0;
  s.system = std::move(system);
}

}  // namespace orv::stream
