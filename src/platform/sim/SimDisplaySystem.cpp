/*
 * Plays a display system in memory: panels and virtual displays stand in one list in State, with a
 * layout in points whose main display is moved to (0, 0). Handles and configurations share State,
 * so they may outlive the system object. A virtual display is created offline, comes online with
 * its first accepted settings and leaves the list with its handle. Changes are made with the mutex
 * held, and their notices go out after it is released, so that a handler may call back in.
 */
#include "platform/sim/SimDisplaySystem.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "platform/internal/HandlerList.h"
#include "platform/internal/PendingConfiguration.h"
#include "platform/internal/PixelLayout.h"
#include "platform/internal/PushAside.h"

namespace orv::platform::sim {

namespace {

// Panels count up from 1, so the two ranges stay apart for the first 99 panels. Ids are not used
// twice.
constexpr DisplayId kFirstVirtualId = 100;

// A panel or a virtual display. The layout uses the mode's width and height, which are points; the
// pixel size only matters for the scale.
struct SimDisplay {
  DisplayId id = 0;
  std::string name;
  bool builtIn = false;
  bool isVirtual = false;
  bool online = false;
  int x = 0;  // origin in points
  int y = 0;
  DisplayMode mode;
  std::vector<DisplayMode> modes;
  double widthMM = 0;
  double heightMM = 0;
  // The display whose picture this one shows; 0 when it mirrors none.
  DisplayId mirrors = 0;
  int modeLooks = 0;  // modes() calls so far (virtual displays)
  // Set for virtual displays only: its pixel limits bound the modes, and its callback tells of a
  // termination.
  std::optional<VirtualDisplayDescriptor> descriptor;
};

}  // namespace

struct SimDisplaySystem::State {
  mutable std::mutex mutex;
  std::vector<SimDisplay> displays;  // system order; offline virtual displays too
  // 0 while no display is online.
  DisplayId mainId = 0;
  DisplayId nextPanelId = 1;
  DisplayId nextVirtualId = kFirstVirtualId;
  VirtualFailure virtualFailure = VirtualFailure::none;
  bool refuseBegin = false;
  bool ignoreConfigurations = false;
  int hiddenModeLooks = 0;
  int completed = 0;
  std::shared_ptr<internal::HandlerList> handlers = std::make_shared<internal::HandlerList>();

  // Finds offline displays too. The pointer holds only until the list grows or shrinks, so do not
  // keep it past the lock.
  SimDisplay* find(DisplayId id) {
    for (auto& d : displays) {
      if (d.id == id) return &d;
    }
    return nullptr;
  }
  SimDisplay* findOnline(DisplayId id) {
    auto* d = find(id);
    return d != nullptr && d->online ? d : nullptr;
  }
  // A display known to be online (checked before).
  SimDisplay& at(DisplayId id) {
    auto* d = findOnline(id);
    if (d == nullptr) std::abort();
    return *d;
  }

  // Where the next display goes. Panels 1512 and 1920 wide, side by side from 0, give 3432.
  // Mirroring displays take no room of their own, and without any display the edge is 0.
  int rightEdge() const {
    int right = 0;
    bool any = false;
    for (const auto& d : displays) {
      if (!d.online || d.mirrors != 0) continue;
      // The first display sets the edge even when that is negative; a plain maximum with 0 would
      // lose it.
      right = any ? std::max(right, d.x + d.mode.width) : d.x + d.mode.width;
      any = true;
    }
    return right;
  }

  // Picks the main display and shifts the layout so that its origin is (0, 0): a display
  // just placed at (0, 0), else the main display before if it is still there, else the
  // first at (0, 0).
  void settleMain(DisplayId previousMain, const std::vector<DisplayId>& placedAtOrigin = {}) {
    DisplayId chosen = 0;
    for (auto id : placedAtOrigin) {
      auto* d = findOnline(id);
      // The first usable one in the list wins; one that mirrors cannot be main.
      if (chosen == 0 && d != nullptr && d->mirrors == 0) chosen = id;
    }
    auto* prev = findOnline(previousMain);
    if (chosen == 0 && prev != nullptr && prev->mirrors == 0 && prev->x == 0 && prev->y == 0)
      chosen = prev->id;
    for (const auto& d : displays) {
      if (chosen != 0) break;
      if (d.online && d.mirrors == 0 && d.x == 0 && d.y == 0) chosen = d.id;
    }
    // Nothing is at the origin: the main display before keeps its role, or passes it to the
    // display it now mirrors.
    if (chosen == 0 && prev != nullptr) chosen = prev->mirrors != 0 ? prev->mirrors : prev->id;
    if (chosen == 0) {
      for (const auto& d : displays) {
        if (d.online && d.mirrors == 0) {
          chosen = d.id;
          break;
        }
      }
    }
    mainId = chosen;
    auto* m = findOnline(chosen);
    if (m == nullptr) return;
    // Copied first, because the loop moves the main display as well. If the panel at 0 goes and
    // others are at 1512 and 3432, the one at 1512 becomes main and they end at 0 and 1920.
    const int dx = m->x, dy = m->y;
    for (auto& d : displays) {
      if (!d.online) continue;
      d.x -= dx;
      d.y -= dy;
    }
  }

  // Removes a display from the system; returns the notices to send.
  std::vector<std::pair<DisplayId, std::uint32_t>> takeOffline(DisplayId id) {
    std::vector<std::pair<DisplayId, std::uint32_t>> notices;
    auto* d = findOnline(id);
    if (d == nullptr) return notices;
    d->online = false;
    d->mirrors = 0;
    notices.emplace_back(id, reconfig::kRemoved);
    // Released before a new main display is chosen, since settleMain() passes over mirroring ones.
    // A former mirror can thus become main.
    for (auto& other : displays) {
      if (other.online && other.mirrors == id) {
        other.mirrors = 0;
        notices.emplace_back(other.id, reconfig::kUnMirror);
      }
    }
    if (mainId == id) {
      mainId = 0;
      settleMain(0);
      if (mainId != 0) notices.emplace_back(mainId, reconfig::kSetMain);
    }
    return notices;
  }

  // Call without the mutex: a handler that asks for the displays would otherwise lock it a second
  // time.
  void send(const std::vector<std::pair<DisplayId, std::uint32_t>>& notices) {
    for (const auto& [id, flags] : notices) handlers->notify(id, flags);
  }
};

namespace {

using State = SimDisplaySystem::State;

class SimVirtualHandle final : public VirtualDisplayHandle {
 public:
  SimVirtualHandle(std::shared_ptr<State> state, DisplayId id) : state_(std::move(state)), id_(id) {}
  // The entry is erased even if the display never came online or was terminated before; then no
  // removal is announced here. A handle with id 0 matches no entry.
  ~SimVirtualHandle() override {
    std::vector<std::pair<DisplayId, std::uint32_t>> notices;
    {
      std::lock_guard lock(state_->mutex);
      notices = state_->takeOffline(id_);
      auto& ds = state_->displays;
      ds.erase(std::remove_if(ds.begin(), ds.end(), [&](const SimDisplay& d) { return d.id == id_; }),
               ds.end());
    }
    state_->send(notices);
  }

  DisplayId id() const override { return id_; }

  base::Status applySettings(const VirtualDisplaySettings& settings) override {
    bool added = false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->virtualFailure == VirtualFailure::refuseSettings) {
        return base::makeError(base::Errc::failed, "the display system refused the settings");
      }
      auto* d = state_->find(id_);
      if (d == nullptr || !d->descriptor) return base::makeError(base::Errc::notFound, "display has gone");
      auto modes = virtualDisplayModes(settings, d->descriptor->maxPixelsWide, d->descriptor->maxPixelsHigh);
      if (modes.empty()) return base::makeError(base::Errc::invalidInput, "no usable mode");
      // The first usable mode becomes the current one, also when the display is already online.
      d->modes = modes;
      d->mode = modes.front();
      if (!d->online) {
        // Read before `online` is set, or the display would count its own width. Beside a panel
        // 1512 wide it lands at x = 1512.
        d->x = state_->rightEdge();
        d->y = 0;
        d->online = true;
        added = true;
        if (state_->mainId == 0) state_->settleMain(0);
      }
    }
    state_->handlers->notify(id_, added ? reconfig::kAdded : reconfig::kSetMode);
    return {};
  }

 private:
  std::shared_ptr<State> state_;
  DisplayId id_;
};

// One transaction. The requests gather in the base class, and apply() checks and carries them out
// under a single lock, so no other thread sees half of it.
class SimConfiguration final : public internal::PendingConfiguration {
 public:
  explicit SimConfiguration(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  internal::HandlerList& handlers() override { return *state_->handlers; }
  base::Result<void> apply(const std::vector<DisplayId>& touched) override {
    // Flags are joined per display, so one that changes mode and moves gets a single notice.
    std::map<DisplayId, std::uint32_t> changed;
    {
      std::lock_guard lock(state_->mutex);
      // Counted before any check: ignored and refused transactions count too.
      state_->completed += 1;
      // Reports success although nothing changes and no notice is sent, like a system that drops
      // the request.
      if (state_->ignoreConfigurations) return {};
      // Validate everything first: a failed transaction changes nothing.
      for (auto id : touched) {
        if (state_->findOnline(id) == nullptr) return internal::unknownDisplay(id);
      }
      for (const auto& [id, target] : mirrors_) {
        // Target 0 ends mirroring and needs no check.
        if (target == 0) continue;
        if (target == id) return internal::illegalChange("a display cannot mirror itself");
        if (state_->findOnline(target) == nullptr) return internal::unknownDisplay(target);
        auto t = mirrors_.find(target);
        // What this transaction asks of the target goes before its present state. If 2 mirrors 1,
        // a request for 2 to stop and 1 to mirror 2 passes, because 2 counts as free already.
        const DisplayId targetMirrors = t != mirrors_.end() ? t->second : state_->at(target).mirrors;
        if (targetMirrors != 0) return internal::illegalChange("a display cannot mirror a mirroring one");
      }
      for (const auto& [id, mode] : modes_) {
        const auto& ms = state_->at(id).modes;
        if (std::find(ms.begin(), ms.end(), mode) == ms.end()) {
          return internal::illegalChange("display " + std::to_string(id) + " has no such mode");
        }
      }

      const DisplayId previousMain = state_->mainId;
      // The origins before any change; the move notices compare with these at the end.
      std::map<DisplayId, std::pair<int, int>> before;
      for (const auto& d : state_->displays) {
        if (d.online) before[d.id] = {d.x, d.y};
      }
      for (const auto& [id, mode] : modes_) {
        auto& d = state_->at(id);
        if (!(d.mode == mode)) changed[id] |= reconfig::kSetMode;
        d.mode = mode;
      }
      for (const auto& [id, target] : mirrors_) {
        auto& d = state_->at(id);
        if (d.mirrors != target) changed[id] |= target != 0 ? reconfig::kMirror : reconfig::kUnMirror;
        d.mirrors = target;
      }
      for (const auto& [id, o] : origins_) {
        auto& d = state_->at(id);
        d.x = o.first;
        d.y = o.second;
      }
      // Comes after the requested origins, so a mirroring display sits on its target whatever
      // origin was asked for it.
      for (auto& d : state_->displays) {
        if (!d.online || d.mirrors == 0) continue;
        const auto& t = state_->at(d.mirrors);
        d.x = t.x;
        d.y = t.y;
      }
      std::vector<internal::LaidOut> laid;
      std::vector<SimDisplay*> laidOut;
      // Both lists leave out offline displays in the same way, so an index means the same display
      // in each. The first flag marks displays that this transaction placed or resized, the second
      // those that mirror.
      for (auto& d : state_->displays) {
        if (!d.online) continue;
        laid.push_back({{static_cast<double>(d.x), static_cast<double>(d.y),
                         static_cast<double>(d.mode.width), static_cast<double>(d.mode.height)},
                        origins_.count(d.id) != 0 || modes_.count(d.id) != 0,
                        d.mirrors != 0});
        laidOut.push_back(&d);
      }
      // Only x is taken over; pushing aside leaves y as it was.
      for (auto i : internal::pushAside(laid)) laidOut[i]->x = static_cast<int>(laid[i].bounds.x);
      std::vector<DisplayId> atOrigin;
      // Goes by the origin that was asked for, not by where the display ended. Several candidates
      // stand in system order, and settleMain() takes the first that fits.
      for (const auto& d : state_->displays) {
        auto o = origins_.find(d.id);
        if (o != origins_.end() && o->second == std::make_pair(0, 0)) atOrigin.push_back(d.id);
      }
      state_->settleMain(previousMain, atOrigin);
      if (state_->mainId != previousMain) {
        // Both sides hear of the change: the new main display and the one that lost the role.
        changed[state_->mainId] |= reconfig::kSetMain;
        if (previousMain != 0) changed[previousMain] |= reconfig::kSetMain;
      }
      // Compared after settleMain() has shifted the layout, so a display that was not in the
      // request also gets a notice if the shift moved it.
      for (const auto& d : state_->displays) {
        auto b = before.find(d.id);
        if (d.online && b != before.end() && b->second != std::make_pair(d.x, d.y))
          changed[d.id] |= reconfig::kMoved;
      }
    }
    for (const auto& [id, flags] : changed) state_->handlers->notify(id, flags);
    return {};
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

SimPanel SimDisplaySystem::defaultPanel() {
  SimPanel p;
  p.name = "Built-in Retina Display";
  p.builtIn = true;
  // 1512 x 982 points on 3024 x 1964 pixels, a scale of 2. The second mode below has the same
  // pixels at scale 1.
  p.mode = {1512, 982, 3024, 1964, 60, false};
  p.modes = {
      p.mode,
      {3024, 1964, 3024, 1964, 60, true},
      {1280, 832, 2560, 1664, 60, false},
      {1800, 1169, 3600, 2338, 60, false},
  };
  p.widthMM = 302;
  p.heightMM = 196;
  return p;
}

SimPanel SimDisplaySystem::externalMonitor(int width, int height) {
  SimPanel p;
  p.name = "External Monitor";
  p.mode = {width, height, width, height, 60, true};
  // The current mode must be listed too: a configuration accepts only modes from this list, so it
  // could not be chosen again otherwise.
  p.modes = {p.mode};
  // Millimetres at 96 pixels per inch: a width of 1920 gives 508 mm.
  p.widthMM = width * 25.4 / 96;
  p.heightMM = height * 25.4 / 96;
  return p;
}

SimDisplaySystem::SimDisplaySystem() : SimDisplaySystem(std::vector<SimPanel>{defaultPanel()}) {}

SimDisplaySystem::SimDisplaySystem(std::vector<SimPanel> panels) : state_(std::make_shared<State>()) {
  // Order matters: the first panel becomes main at (0, 0), and each further one goes to the right
  // of those before it.
  for (auto& p : panels) addPanel(std::move(p));
}

SimDisplaySystem::~SimDisplaySystem() = default;

DisplayId SimDisplaySystem::addPanel(SimPanel panel) {
  DisplayId id = 0;
  {
    std::lock_guard lock(state_->mutex);
    SimDisplay d;
    d.id = id = state_->nextPanelId++;
    d.name = std::move(panel.name);
    d.builtIn = panel.builtIn;
    d.mode = panel.mode;
    d.modes = std::move(panel.modes);
    d.widthMM = panel.widthMM;
    d.heightMM = panel.heightMM;
    // Taken before the panel joins the list, so its own width does not count.
    d.x = state_->rightEdge();
    d.online = true;
    state_->displays.push_back(std::move(d));
    if (state_->mainId == 0) state_->settleMain(0);
  }
  state_->handlers->notify(id, reconfig::kAdded);
  return id;
}

void SimDisplaySystem::removePanel(DisplayId id) {
  std::vector<std::pair<DisplayId, std::uint32_t>> notices;
  {
    std::lock_guard lock(state_->mutex);
    // The panel's entry stays in the list, offline, and is skipped from then on.
    notices = state_->takeOffline(id);
  }
  state_->send(notices);
}

std::vector<DisplayInfo> SimDisplaySystem::onlineDisplays() {
  std::lock_guard lock(state_->mutex);
  std::vector<DisplayInfo> out;
  std::vector<internal::PlacedDisplay> placed;
  for (const auto& d : state_->displays) {
    if (!d.online) continue;
    DisplayInfo info;
    info.id = d.id;
    info.name = d.name;
    info.builtIn = d.builtIn;
    info.main = d.id == state_->mainId;
    info.isVirtual = d.isVirtual;
    info.bounds = {static_cast<double>(d.x), static_cast<double>(d.y), static_cast<double>(d.mode.width),
                   static_cast<double>(d.mode.height)};
    info.mode = d.mode;
    info.widthMM = d.widthMM;
    info.heightMM = d.heightMM;
    info.mirrors = d.mirrors;
    out.push_back(info);
    // Pixels per point in whole numbers and at least 1: 3024 / 1512 gives 2. A mode without width
    // gets 1 instead of a division by zero.
    placed.push_back({info.bounds, d.mode.width > 0 ? std::max(1, d.mode.pixelWidth / d.mode.width) : 1});
  }
  // Needs the complete list, since the displays are laid out in pixels together; hence the second
  // pass.
  auto pixels = internal::pixelLayout(placed);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i].pixelBounds = pixels[i];
    if (out[i].mirrors != 0) out[i].inMirrorSet = true;
    // A display that others show is in the set as well, though its own `mirrors` is 0.
    for (const auto& other : out) {
      if (other.mirrors == out[i].id) out[i].inMirrorSet = true;
    }
  }
  return out;
}

std::vector<DisplayMode> SimDisplaySystem::modes(DisplayId display) {
  std::lock_guard lock(state_->mutex);
  auto* d = state_->findOnline(display);
  if (d == nullptr) return {};
  // Plays a system that is slow to list the modes of a new display: with 2 hidden looks the first
  // two calls give nothing and the third gives the modes. Each display counts its own calls, and
  // panels are not affected.
  if (d->isVirtual && d->modeLooks++ < state_->hiddenModeLooks) return {};
  return d->modes;
}

base::Result<std::unique_ptr<VirtualDisplayHandle>> SimDisplaySystem::createVirtualDisplay(
    const VirtualDisplayDescriptor& descriptor) {
  std::lock_guard lock(state_->mutex);
  if (state_->virtualFailure == VirtualFailure::refuse) {
    return base::makeError(base::Errc::unavailable, "the display system refused the virtual display");
  }
  if (state_->virtualFailure == VirtualFailure::zeroId) {
    // Success with a handle that stands for no display: nothing joins the list, and
    // applySettings() on it finds no entry.
    return std::unique_ptr<VirtualDisplayHandle>(std::make_unique<SimVirtualHandle>(state_, 0));
  }
  if (descriptor.maxPixelsWide == 0 || descriptor.maxPixelsHigh == 0) {
    return base::makeError(base::Errc::invalidInput, "a virtual display needs a size");
  }
  SimDisplay d;
  d.id = state_->nextVirtualId++;
  d.name = descriptor.name;
  d.isVirtual = true;
  d.widthMM = descriptor.widthMM;
  d.heightMM = descriptor.heightMM;
  d.descriptor = descriptor;
  // Joins the list offline and without modes, so onlineDisplays() leaves it out and no notice is
  // sent until settings are applied.
  state_->displays.push_back(std::move(d));
  return std::unique_ptr<VirtualDisplayHandle>(
      std::make_unique<SimVirtualHandle>(state_, state_->displays.back().id));
}

base::Result<std::unique_ptr<DisplayConfiguration>> SimDisplaySystem::beginConfiguration() {
  std::lock_guard lock(state_->mutex);
  // Stops new transactions only; one already begun can still be completed.
  if (state_->refuseBegin) return base::makeError(base::Errc::unavailable, "configuration refused");
  return std::unique_ptr<DisplayConfiguration>(std::make_unique<SimConfiguration>(state_));
}

DisplaySubscription SimDisplaySystem::addReconfigurationHandler(ReconfigurationHandler handler) {
  return state_->handlers->subscribe(std::move(handler));
}

void SimDisplaySystem::setVirtualFailure(VirtualFailure failure) {
  std::lock_guard lock(state_->mutex);
  state_->virtualFailure = failure;
}

void SimDisplaySystem::setRefuseBegin(bool refuse) {
  std::lock_guard lock(state_->mutex);
  state_->refuseBegin = refuse;
}

void SimDisplaySystem::setIgnoreConfigurations(bool ignore) {
  std::lock_guard lock(state_->mutex);
  // Looked at when a transaction is applied, so it also affects those begun before.
  state_->ignoreConfigurations = ignore;
}

void SimDisplaySystem::setHiddenModeLooks(int looks) {
  std::lock_guard lock(state_->mutex);
  state_->hiddenModeLooks = looks;
}

// Plays the notices of a change made elsewhere, a begin and then a move, while the layout stays as
// it is.
void SimDisplaySystem::externalChange(DisplayId id) {
  state_->handlers->notify(id, reconfig::kBeginConfiguration);
  state_->handlers->notify(id, reconfig::kMoved);
}

void SimDisplaySystem::terminate(DisplayId id) {
  std::function<void()> handler;
  std::vector<std::pair<DisplayId, std::uint32_t>> notices;
  {
    std::lock_guard lock(state_->mutex);
    auto* d = state_->find(id);
    if (d == nullptr || !d->isVirtual) return;
    // Copied while locked: a handler of the removal notice may destroy the handle, and the
    // descriptor with it.
    if (d->descriptor) handler = d->descriptor->onTerminated;
    notices = state_->takeOffline(id);
  }
  state_->send(notices);
  // Comes last, so the display is offline when its owner hears of the end. It is called even if
  // the display never came online.
  if (handler) handler();
}

int SimDisplaySystem::completedConfigurations() const {
  std::lock_guard lock(state_->mutex);
  return state_->completed;
}

// Also answers for a virtual display that is offline, as long as its handle lives. A panel has no
// descriptor and gives nothing.
std::optional<VirtualDisplayDescriptor> SimDisplaySystem::descriptorOf(DisplayId id) const {
  std::lock_guard lock(state_->mutex);
  auto* d = state_->find(id);
  if (d == nullptr) return std::nullopt;
  return d->descriptor;
}

}  // namespace orv::platform::sim
