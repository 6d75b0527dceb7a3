/*
 * Keeps displays of ended sessions in a list ordered by parking time, each with its own expiry
 * timer. Parking takes a display out of the arrangement and starts the timer; take() stops it and
 * puts the display back, while expiry and overflow destroy it. An entry leaves the list before its
 * display is destroyed or handed out, so none is used twice.
 */
#include "stream/sender/VirtualDisplayCache.h"

#include <algorithm>
#include <vector>

#include "base/Queue.h"
#include "services/Log.h"
#include "stream/sender/SenderLimits.h"

namespace orv::stream {

namespace {

constexpr double kExpirySeconds = 20;
constexpr double kHoldStepSeconds = 10;

struct Entry {
  std::shared_ptr<VirtualDisplay> vd;
  base::Timer work;
};

struct CacheState {
  std::vector<std::shared_ptr<Entry>> parked;  // oldest first
  std::function<bool()> holdWhile;
};

CacheState& state() {
  static auto* s = new CacheState;  // never destroyed: expiry timers may outlive exit order
  return *s;
}

void remove(const std::shared_ptr<Entry>& e) {
  auto& parked = state().parked;
  parked.erase(std::remove(parked.begin(), parked.end(), e), parked.end());
}

void schedule(const std::shared_ptr<Entry>& e, double seconds);

void expire(const std::weak_ptr<Entry>& weak) {
  auto e = weak.lock();
  auto& s = state();
  // A callback may still run for an entry that was taken or evicted; only one still in the list
  // may expire.
  if (!e || std::find(s.parked.begin(), s.parked.end(), e) == s.parked.end()) return;
  // With checks at 20, 30 and 40 s, a hold that ends at 33 s lets the display go at 40 s.
  if (s.holdWhile && s.holdWhile()) {
    schedule(e, kHoldStepSeconds);
    return;
  }
  e->work.cancel();
  remove(e);
  e->vd->destroy();
}

void schedule(const std::shared_ptr<Entry>& e, double seconds) {
  // The entry owns its timer, so a strong capture would make a cycle.
  e->work = base::Queue::main().after(seconds, [weak = std::weak_ptr<Entry>(e)] { expire(weak); });
}

}  // namespace

void VirtualDisplayCache::park(std::shared_ptr<VirtualDisplay> vd) {
  if (!vd) return;
  auto& s = state();
  auto entry = std::make_shared<Entry>();
  entry->vd = std::move(vd);
  entry->vd->setParked(true);
  s.parked.push_back(entry);
  while (s.parked.size() > static_cast<std::size_t>(kMaxDisplays)) {
    auto oldest = s.parked.front();
    oldest->work.cancel();
    s.parked.erase(s.parked.begin());
    oldest->vd->destroy();
  }
  schedule(entry, kExpirySeconds);
}

std::shared_ptr<VirtualDisplay> VirtualDisplayCache::take(const std::string& name, int pixelWidth,
                                                          int pixelHeight, bool hiDPI) {
  auto& s = state();
  std::shared_ptr<Entry> chosen;
  for (const auto& e : s.parked) {
    const auto& vd = *e->vd;
    if (vd.pixelWidth() != pixelWidth || vd.pixelHeight() != pixelHeight || vd.hiDPI() != hiDPI) continue;
    if (vd.name() == name) {
      chosen = e;
      break;
    }
    // Remembers the oldest fit while the search goes on for a matching name.
    if (!chosen) chosen = e;
  }
  if (!chosen) return nullptr;
  chosen->work.cancel();
  remove(chosen);
  auto vd = chosen->vd;
  services::Log::info("Virtuelles Display wiederverwendet (id " + std::to_string(vd->displayID()) + ")");
  vd->setParked(false);
  return vd;
}

void VirtualDisplayCache::destroyParked() {
  // Emptying the shared list first means no destroy() runs while its entry is still listed.
  auto parked = std::move(state().parked);
  state().parked.clear();
  for (auto& e : parked) {
    e->work.cancel();
    e->vd->destroy();
  }
}

void VirtualDisplayCache::setHoldWhile(std::function<bool()> condition) {
  state().holdWhile = std::move(condition);
}

std::size_t VirtualDisplayCache::parkedCount() { return state().parked.size(); }

}  // namespace orv::stream
