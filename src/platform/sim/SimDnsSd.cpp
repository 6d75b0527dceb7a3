/*
 * Plays a DNS-SD network in memory, with one registry state shared by every machine and handle
 * made on it. Advertising, updating, withdrawing or failing a service changes that state under its
 * mutex and then recomputes the results of each browse, posting the sets that changed. User
 * handlers are not called under the mutex by this code directly; they go to the queue given with
 * the request. Handles own the state jointly, so they can outlive the machine that made them, and
 * each has a flag that silences its queued tasks once it is destroyed.
 */
#include "platform/sim/SimDnsSd.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace orv::platform::sim {

namespace {

// Shared by a handle and the handler tasks it posted: a task whose handle has gone (or
// failed) does nothing.
struct Live {
  std::atomic<bool> on{true};
};

// The flag is read when the task runs, not when it is posted, so destroying a handle also silences
// tasks already waiting in the queue. The task shares ownership of the flag and can therefore
// outlive the handle.
void post(base::Queue& queue, const std::shared_ptr<Live>& live, std::function<void()> fn) {
  queue.async([live, fn = std::move(fn)] {
    if (live->on.load()) fn();
  });
}

}  // namespace

struct DnsSdRegistry::State {
  struct Machine {
    std::string host;
    std::vector<SimInterface> interfaces;
  };
  struct Advertisement {
    std::uint64_t id;
    std::uint64_t machine;
    DnsSdService service;   // under the name in use
    std::string requested;  // the name asked for, before collision renaming
    // Not owned: the queue has to outlive this entry, since later notices are posted through the
    // pointer.
    base::Queue* queue;
    std::shared_ptr<Live> live;
    DnsSdStateHandler onState;
  };
  struct Browse {
    std::uint64_t id;
    std::uint64_t machine;
    std::string type;
    base::Queue* queue;
    std::shared_ptr<Live> live;
    DnsSdResultsHandler onResults;
    DnsSdStateHandler onState;
    std::vector<DnsSdResult> delivered;
    // Tells "nothing delivered yet" from "an empty set delivered", which compare equal in
    // `delivered`.
    bool deliveredOnce = false;
  };

  mutable std::mutex mutex;
  // One counter serves machines, advertisements and browses, so an id is unique across the whole
  // registry.
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, Machine> machines;
  std::vector<Advertisement> advertisements;  // in advertising order
  std::vector<Browse> browses;

  // Names collide only within one service type. `except` leaves out the advertisement being named,
  // so it can't collide with itself.
  bool nameTaken(const std::string& type, const std::string& name, std::uint64_t except) const {
    return std::any_of(advertisements.begin(), advertisements.end(), [&](const Advertisement& a) {
      return a.id != except && a.service.type == type && a.service.name == name;
    });
  }

  // The name in use for `requested`: like an mDNS responder, "Name", then "Name #2", ...
  std::string freeName(const std::string& type, const std::string& requested, std::uint64_t except) const {
    std::string name = requested;
    // Takes the lowest free number: with "Disk" and "Disk #3" in use, another "Disk" becomes "Disk
    // #2".
    for (int n = 2; nameTaken(type, name, except); ++n) name = requested + " #" + std::to_string(n);
    return name;
  }

  // Needs the mutex. Results follow advertising order, then the viewer's interfaces, then the
  // owner's, so an unchanged network gives an equal vector and notifyLocked() can compare whole
  // sets.
  std::vector<DnsSdResult> resultsFor(const Browse& b) const {
    std::vector<DnsSdResult> out;
    auto viewer = machines.find(b.machine);
    if (viewer == machines.end()) return out;
    for (const auto& a : advertisements) {
      if (a.service.type != b.type) continue;
      // at() throws on an unknown id, so a machine's advertisements must be removed before the
      // machine is.
      const Machine& owner = machines.at(a.machine);
      for (const auto& mine : viewer->second.interfaces) {
        for (const auto& theirs : owner.interfaces) {
          if (mine.network != theirs.network) continue;
          DnsSdResult r;
          // The interface name is the viewer's, the addresses are the owner's. A viewer with two
          // interfaces on the owner's network gets two results for one service, differing in
          // interface name.
          r.endpoint = DnsSdEndpoint{a.service.name,        a.service.type,   "local",       mine.name,
                                     owner.host + ".local", theirs.addresses, a.service.port};
          r.txt = a.service.txt;
          out.push_back(std::move(r));
        }
      }
    }
    return out;
  }

  // Called with the mutex held: every browse whose result set changed gets the new one.
  void notifyLocked() {
    for (auto& b : browses) {
      auto results = resultsFor(b);
      // The first set is posted even when empty; after that, only a set that differs from the last
      // one posted.
      if (b.deliveredOnce && results == b.delivered) continue;
      b.deliveredOnce = true;
      b.delivered = results;
      // The task gets its own copies, because the browse may be erased before the queue runs it.
      auto onResults = b.onResults;
      post(*b.queue, b.live, [onResults, results = std::move(results)] {
        if (onResults) onResults(results);
      });
    }
  }
};

namespace {

class SimAdvertisement final : public DnsSdAdvertisement {
 public:
  SimAdvertisement(std::shared_ptr<DnsSdRegistry::State> state, std::uint64_t id, std::shared_ptr<Live> live)
      : state_(std::move(state)), id_(id), live_(std::move(live)) {}

  ~SimAdvertisement() override {
    live_->on.store(false);
    std::lock_guard lock(state_->mutex);
    auto it = mine();
    if (it == state_->advertisements.end()) return;  // failed earlier
    state_->advertisements.erase(it);
    state_->notifyLocked();
  }

  void update(const std::string& name, const base::Bytes& txt) override {
    std::lock_guard lock(state_->mutex);
    auto& ads = state_->advertisements;
    auto it = mine();
    if (it == ads.end()) return;
    // Compared with the requested name, not the one in use: a service asked for as "Disk" and
    // running as "Disk #2" keeps that name when updated with "Disk", and only its txt changes.
    if (name != it->requested) {
      // A new name is a new service: it goes to the end of the network's order.
      auto a = std::move(*it);
      ads.erase(it);
      a.requested = name;
      a.service.name = state_->freeName(a.service.type, name, a.id);
      a.service.txt = txt;
      ads.push_back(std::move(a));
    } else {
      it->service.txt = txt;
    }
    state_->notifyLocked();
  }

 private:
  // With the mutex held.
  std::vector<DnsSdRegistry::State::Advertisement>::iterator mine() {
    auto& ads = state_->advertisements;
    return std::find_if(ads.begin(), ads.end(), [&](const auto& a) { return a.id == id_; });
  }

  std::shared_ptr<DnsSdRegistry::State> state_;
  std::uint64_t id_;
  std::shared_ptr<Live> live_;
};

class SimBrowse final : public DnsSdBrowse {
 public:
  SimBrowse(std::shared_ptr<DnsSdRegistry::State> state, std::uint64_t id, std::shared_ptr<Live> live)
      : state_(std::move(state)), id_(id), live_(std::move(live)) {}

  ~SimBrowse() override {
    live_->on.store(false);
    std::lock_guard lock(state_->mutex);
    // No notice is needed: a browse adds nothing to the results of others.
    std::erase_if(state_->browses, [&](const auto& b) { return b.id == id_; });
  }

 private:
  std::shared_ptr<DnsSdRegistry::State> state_;
  std::uint64_t id_;
  std::shared_ptr<Live> live_;
};

}  // namespace

DnsSdRegistry::DnsSdRegistry() : state_(std::make_shared<State>()) {}

// The constructor is private, so std::make_shared could not call it.
std::shared_ptr<DnsSdRegistry> DnsSdRegistry::create() {
  return std::shared_ptr<DnsSdRegistry>(new DnsSdRegistry());
}

std::vector<std::string> DnsSdRegistry::advertisedNames(const std::string& type) const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> names;
  for (const auto& a : state_->advertisements) {
    if (a.service.type == type) names.push_back(a.service.name);
  }
  return names;
}

SimDnsSd::SimDnsSd()
    : SimDnsSd(DnsSdRegistry::create(), "localhost", {SimInterface{"lo", "loopback", {"127.0.0.1"}}}) {}

SimDnsSd::SimDnsSd(std::shared_ptr<DnsSdRegistry> registry, std::string host,
                   std::vector<SimInterface> interfaces)
    : registry_(std::move(registry)), host_(std::move(host)) {
  auto& state = *registry_->state_;
  std::lock_guard lock(state.mutex);
  machine_ = state.nextId++;
  state.machines[machine_] = DnsSdRegistry::State::Machine{host_, std::move(interfaces)};
}

SimDnsSd::~SimDnsSd() {
  auto& state = *registry_->state_;
  std::lock_guard lock(state.mutex);
  // Handles that outlive their machine keep working against an empty machine.
  std::erase_if(state.advertisements, [&](const auto& a) { return a.machine == machine_; });
  // The advertisements are gone by now, so the lookup in resultsFor() can't miss. Browses of this
  // machine stay listed and from here on compute an empty set.
  state.machines.erase(machine_);
  state.notifyLocked();
}

std::unique_ptr<DnsSdAdvertisement> SimDnsSd::advertise(const DnsSdService& service, base::Queue& queue,
                                                        DnsSdStateHandler onState) {
  auto& state = *registry_->state_;
  auto live = std::make_shared<Live>();
  std::lock_guard lock(state.mutex);
  std::uint64_t id = state.nextId++;
  DnsSdService inUse = service;
  inUse.name = state.freeName(service.type, service.name, id);
  state.advertisements.push_back({id, machine_, inUse, service.name, &queue, live, onState});
  // Posted before notifyLocked(), so for a browse on the same queue "ready" is queued ahead of any
  // result this advertisement causes.
  post(queue, live, [onState] {
    if (onState) onState(DnsSdState::ready, "");
  });
  state.notifyLocked();
  return std::make_unique<SimAdvertisement>(registry_->state_, id, live);
}

std::unique_ptr<DnsSdBrowse> SimDnsSd::browse(const std::string& type, base::Queue& queue,
                                              DnsSdResultsHandler onResults, DnsSdStateHandler onState) {
  auto& state = *registry_->state_;
  auto live = std::make_shared<Live>();
  std::lock_guard lock(state.mutex);
  std::uint64_t id = state.nextId++;
  state.browses.push_back({id, machine_, type, &queue, live, std::move(onResults), onState, {}, false});
  post(queue, live, [onState] {
    if (onState) onState(DnsSdState::ready, "");
  });
  // Posts the first result set to the new browse at once; the others are skipped unless their
  // results changed.
  state.notifyLocked();
  return std::make_unique<SimBrowse>(registry_->state_, id, live);
}

// The live flags stay on so that the failure notices can still run. The entries are removed before
// notifyLocked(), so this machine's browses get no further set while other machines see its
// services vanish. The handles remain valid: a later update() or destruction finds no entry and
// returns.
void SimDnsSd::failAll(const std::string& detail) {
  auto& state = *registry_->state_;
  std::lock_guard lock(state.mutex);
  auto fail = [&](base::Queue& queue, const std::shared_ptr<Live>& live, const DnsSdStateHandler& onState) {
    post(queue, live, [onState, detail] {
      if (onState) onState(DnsSdState::failed, detail);
    });
  };
  std::erase_if(state.advertisements, [&](const auto& a) {
    if (a.machine != machine_) return false;
    fail(*a.queue, a.live, a.onState);
    return true;
  });
  std::erase_if(state.browses, [&](const auto& b) {
    if (b.machine != machine_) return false;
    fail(*b.queue, b.live, b.onState);
    return true;
  });
  state.notifyLocked();
}

}  // namespace orv::platform::sim
