/*
 * Holds sleep inhibitors and reads the state of the power supplies and the lid. An inhibitor is a
 * descriptor from logind, kept under a numeric id until it is released or the object goes.
 * Supplies are read afresh at each question; a watch does the same on the poll queue every
 * kPollSeconds and calls back when the result differs. The mutex guards the inhibitors and the
 * watch pointer, while the timer belongs to the poll queue and is armed and cancelled there.
 */
#include "platform/linux/LinuxPower.h"

#include <unistd.h>

#include <algorithm>

#include "base/Files.h"
#include "base/SerialQueue.h"
#include "base/Timer.h"
#include "platform/linux/internal/Logind.h"
#include "platform/linux/internal/Sysfs.h"

namespace orv::platform::linux_ {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWho = "Orvelline";

using internal::sysfsAttribute;

struct Supply {
  std::string name, type, online, status, scope;
};

// Sorted by name because a folder lists its entries in no fixed order; unsorted, two snapshots
// could differ with nothing changed. A missing folder gives an empty list.
std::vector<Supply> readSupplies(const fs::path& root) {
  std::vector<Supply> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    const fs::path& p = entry.path();
    out.push_back(Supply{p.filename().string(), sysfsAttribute(p / "type"), sysfsAttribute(p / "online"),
                         sysfsAttribute(p / "status"), sysfsAttribute(p / "scope")});
  }
  std::sort(out.begin(), out.end(), [](const Supply& a, const Supply& b) { return a.name < b.name; });
  return out;
}

// What a change notice compares: the kind and state of every supply, not its charge.
std::string snapshot(const fs::path& root) {
  std::string s;
  for (const Supply& p : readSupplies(root))
    s += p.name + ":" + p.type + ":" + p.online + ":" + p.status + "\n";
  return s;
}

}  // namespace

struct LinuxPower::Watch {
  base::Queue* queue;
  fs::path root;
  std::function<void()> onChange;
  std::string last;
  base::Timer timer;  // touched on `queue` only

  // Each tick looks once and arms the next. The callback holds the Watch weakly, so the chain ends
  // when the last owner lets go; a shared pointer would keep it alive from tick to tick.
  static void arm(const std::shared_ptr<Watch>& w) {
    w->timer = w->queue->after(kPollSeconds, [weak = std::weak_ptr<Watch>(w)] {
      auto self = weak.lock();
      if (!self) return;
      std::string now = snapshot(self->root);
      if (now != self->last) {
        self->last = std::move(now);
        self->onChange();
      }
      arm(self);
    });
  }
};

LinuxPower::LinuxPower(std::shared_ptr<Logind> logind, Paths paths, base::Queue* pollQueue)
    : logind_(std::move(logind)), paths_(std::move(paths)), pollQueue_(pollQueue) {
  if (pollQueue_ == nullptr) {
    ownQueue_ = std::make_unique<base::SerialQueue>("orvelline.power");
    pollQueue_ = ownQueue_.get();
  }
}

LinuxPower::~LinuxPower() {
  std::lock_guard lock(mutex_);
  for (auto& [id, fd] : inhibitors_) ::close(fd);
  if (watch_) {
    // The timer belongs to the poll queue; cancel it there unless this is that queue.
    auto w = std::move(watch_);
    if (pollQueue_->isCurrent()) {
      w->timer.cancel();
    } else {
      pollQueue_->async([w] { w->timer.cancel(); });
    }
  }
}

std::optional<AssertionId> LinuxPower::inhibit(const char* what, std::string_view why) {
  if (!logind_) return std::nullopt;
  // Asked before the mutex is taken, so a slow bus does not hold up the other methods.
  auto fd = logind_->inhibit(what, kWho, why, "block");
  if (!fd) return std::nullopt;
  std::lock_guard lock(mutex_);
  AssertionId id = nextId_++;
  if (nextId_ == 0) nextId_ = 1;
  inhibitors_[id] = *fd;
  return id;
}

// Both idle types ask for the same idle inhibitor; an unknown type gives nullopt without asking
// logind.
std::optional<AssertionId> LinuxPower::createAssertion(std::string_view type, std::string_view reason) {
  if (type == "PreventUserIdleSystemSleep" || type == "PreventUserIdleDisplaySleep")
    return inhibit("idle", reason);
  if (type == "PreventSystemSleep") return inhibit("sleep", reason);
  return std::nullopt;
}

std::optional<AssertionId> LinuxPower::declareUserActivity(std::string_view name) {
  return inhibit("idle", name);
}

void LinuxPower::releaseAssertion(AssertionId id) {
  int fd = -1;
  {
    std::lock_guard lock(mutex_);
    auto it = inhibitors_.find(id);
    // An unknown id, or one released already, is ignored. The entry is erased under the lock, so
    // two callers cannot close the same descriptor.
    if (it == inhibitors_.end()) return;
    fd = it->second;
    inhibitors_.erase(it);
  }
  ::close(fd);  // logind drops the inhibitor when its last descriptor closes
}

std::size_t LinuxPower::heldAssertions() {
  std::lock_guard lock(mutex_);
  return inhibitors_.size();
}

// Outside power wins at once, then a UPS, then a battery. A laptop with its mains at 0 and one
// battery gives battery; with the mains at 1 it gives ac. When nothing counts, the answer is
// nullopt.
std::optional<PowerSourceType> LinuxPower::providingSource() {
  bool ups = false, battery = false;
  for (const Supply& s : readSupplies(paths_.powerSupplies)) {
    if (s.scope == "Device") continue;  // the battery of a mouse or a headset
    if ((s.type == "Mains" || s.type == "USB" || s.type == "Wireless") && s.online == "1")
      return PowerSourceType::ac;
    if (s.type == "UPS" && s.online == "1") ups = true;
    if (s.type == "Battery") battery = true;
  }
  if (ups) return PowerSourceType::ups;
  if (battery) return PowerSourceType::battery;
  return std::nullopt;
}

// logind is asked first; the lid files are read only if it has no answer, and the first one that
// says closed or open decides.
std::optional<bool> LinuxPower::lidClosed() {
  if (logind_) {
    if (auto closed = logind_->lidClosed()) return closed;
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(paths_.lids, ec)) {
    // "state:      closed"
    std::string state = sysfsAttribute(entry.path() / "state");
    if (state.find("closed") != std::string::npos) return true;
    if (state.find("open") != std::string::npos) return false;
  }
  return std::nullopt;
}

base::Status LinuxPower::watchSources(std::function<void()> onChange) {
  std::error_code ec;
  if (!fs::is_directory(paths_.powerSupplies, ec)) {
    return base::makeError(base::Errc::unavailable,
                           paths_.powerSupplies.string() + ": " + (ec ? ec.message() : "not a folder"));
  }
  auto w = std::make_shared<Watch>();
  w->queue = pollQueue_;
  w->root = paths_.powerSupplies;
  w->onChange = std::move(onChange);
  // Taken before the first tick is armed, so a change in between is still noticed.
  w->last = snapshot(w->root);
  {
    std::lock_guard lock(mutex_);
    // One watch per object: a second call fails and leaves the first running.
    if (watch_) return base::makeError(base::Errc::failed, "power sources are watched already");
    watch_ = w;
  }
  pollQueue_->async([w] { Watch::arm(w); });
  return base::Status::success();
}

}  // namespace orv::platform::linux_
