#include "platform/linux/AvahiDnsSd.h"

#include <net/if.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

namespace orv::platform::linux_ {

namespace {

// After losing the daemon, and between failed attempts to reach the system bus.
constexpr unsigned kReconnectMs = 1000;
constexpr unsigned kRetryBusMs = 5000;
// Collisions in a row before an advertisement gives up ("Name #2" ... "Name #50").
constexpr int kMaxRenames = 50;
// Service instances (per interface and protocol) one browse keeps track of: the network
// decides how many it announces, so the count is bounded. Beyond it new ones are ignored.
constexpr std::size_t kMaxBrowseItems = 512;

struct PollFree {
  void operator()(AvahiThreadedPoll* p) const { avahi_threaded_poll_free(p); }
};
struct ClientFree {
  void operator()(AvahiClient* c) const { avahi_client_free(c); }
};
struct GroupFree {
  void operator()(AvahiEntryGroup* g) const { avahi_entry_group_free(g); }
};
struct BrowserFree {
  void operator()(AvahiServiceBrowser* b) const { avahi_service_browser_free(b); }
};
struct ResolverFree {
  void operator()(AvahiServiceResolver* r) const { avahi_service_resolver_free(r); }
};
struct StringListFree {
  void operator()(AvahiStringList* l) const { avahi_string_list_free(l); }
};
struct AvahiTextFree {
  void operator()(char* s) const { avahi_free(s); }
};
using PollPtr = std::unique_ptr<AvahiThreadedPoll, PollFree>;
using ClientPtr = std::unique_ptr<AvahiClient, ClientFree>;
using GroupPtr = std::unique_ptr<AvahiEntryGroup, GroupFree>;
using BrowserPtr = std::unique_ptr<AvahiServiceBrowser, BrowserFree>;
using ResolverPtr = std::unique_ptr<AvahiServiceResolver, ResolverFree>;
using StringListPtr = std::unique_ptr<AvahiStringList, StringListFree>;
using AvahiText = std::unique_ptr<char, AvahiTextFree>;

std::string errorText(int code) { return avahi_strerror(code); }

std::string interfaceName(AvahiIfIndex index) {
  char name[IF_NAMESIZE] = {};
  if (index >= 0 && ::if_indextoname(static_cast<unsigned>(index), name) != nullptr) return name;
  return "if" + std::to_string(index);
}

std::string addressText(const AvahiAddress& address, AvahiIfIndex index) {
  char text[AVAHI_ADDRESS_STR_MAX] = {};
  avahi_address_snprint(text, sizeof text, &address);
  std::string out = text;
  // A link-local IPv6 address (fe80::/10) is only usable together with its interface.
  if (address.proto == AVAHI_PROTO_INET6 && address.data.ipv6.address[0] == 0xfe &&
      (address.data.ipv6.address[1] & 0xc0) == 0x80) {
    out += "%" + interfaceName(index);
  }
  return out;
}

StringListPtr toStringList(const base::Bytes& txt) {
  AvahiStringList* list = nullptr;
  if (!txt.empty() && avahi_string_list_parse(txt.data(), txt.size(), &list) < 0) list = nullptr;
  return StringListPtr(list);
}

// A TXT list as the client library hands it to a resolver callback. That list holds the
// strings in the record's order from its head (unlike lists the library builds itself,
// which it keeps reversed, so avahi_string_list_serialize would turn this one around).
base::Bytes receivedToWire(AvahiStringList* list) {
  base::Bytes out;
  for (AvahiStringList* p = list; p != nullptr; p = avahi_string_list_get_next(p)) {
    std::size_t size = std::min<std::size_t>(avahi_string_list_get_size(p), 255);
    const std::uint8_t* text = avahi_string_list_get_text(p);
    out.push_back(static_cast<std::uint8_t>(size));
    out.insert(out.end(), text, text + size);
  }
  return out;
}

// Shared by a handle and the handler tasks it posted: once the handle has gone (or the
// entry has failed for good) a task does nothing.
struct Live {
  std::atomic<bool> on{true};
};

// An advertisement or a browse on the client. Everything here runs with the poll lock held:
// on the poll thread in Avahi's callbacks, elsewhere under Core::Lock.
class Entry {
 public:
  Entry(base::Queue& queue, DnsSdStateHandler onState)
      : queue_(queue), live_(std::make_shared<Live>()), onState_(std::move(onState)) {}
  virtual ~Entry() = default;

  // The client reached the daemon (or its state changed while connected).
  virtual void connected(AvahiClient* client, AvahiClientState state) = 0;
  // Frees every Avahi object; the client is about to go, or the handle has.
  virtual void release() = 0;

  // The daemon cannot be reached now (said once per reason: the client retries often).
  void waiting(const std::string& why) {
    if (failed_ || why == waitingFor_) return;
    waitingFor_ = why;
    report(DnsSdState::waiting, why);
  }
  // The client lost the daemon: this entry is finished.
  void lost(const std::string& why) { fail(why); }
  void quiet() { live_->on.store(false); }

 protected:
  void report(DnsSdState state, const std::string& detail) {
    post([onState = onState_, state, detail] {
      if (onState) onState(state, detail);
    });
  }
  void fail(const std::string& why) {
    if (failed_) return;
    report(DnsSdState::failed, why);
    failed_ = true;
  }
  void post(std::function<void()> fn) {
    queue_.async([live = live_, fn = std::move(fn)] {
      if (live->on.load()) fn();
    });
  }

  bool failed_ = false;

 private:
  base::Queue& queue_;
  std::shared_ptr<Live> live_;
  DnsSdStateHandler onState_;
  std::string waitingFor_;
};

}  // namespace

// The client and its poll thread. The client is made with AVAHI_CLIENT_NO_FAIL, so it
// waits for a daemon that is not there yet; when it loses the daemon every entry fails and
// a new client is made a moment later (outside Avahi's callback, which must not free it).
class AvahiDnsSd::Core {
 public:
  Core() : poll_(avahi_threaded_poll_new()) {
    if (!poll_) return;
    connect();
    avahi_threaded_poll_start(poll_.get());
  }

  ~Core() {
    if (!poll_) return;
    avahi_threaded_poll_stop(poll_.get());
    if (retry_ != nullptr) avahi_threaded_poll_get(poll_.get())->timeout_free(retry_);
    assert(entries_.empty());
    client_.reset();
  }

  bool usable() const { return static_cast<bool>(poll_); }

  class Lock {
   public:
    explicit Lock(Core& core) : core_(core) { avahi_threaded_poll_lock(core_.poll_.get()); }
    ~Lock() { avahi_threaded_poll_unlock(core_.poll_.get()); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    Core& core_;
  };

  // With the lock held.
  void add(Entry* entry) {
    entries_.push_back(entry);
    if (connected()) {
      entry->connected(client_.get(), state_);
    } else {
      entry->waiting(why_);
    }
  }
  void remove(Entry* entry) {
    entry->quiet();
    entry->release();
    std::erase(entries_, entry);
  }

 private:
  bool connected() const {
    return client_ && (state_ == AVAHI_CLIENT_S_RUNNING || state_ == AVAHI_CLIENT_S_REGISTERING ||
                       state_ == AVAHI_CLIENT_S_COLLISION);
  }

  void connect() {
    int error = 0;
    state_ = AVAHI_CLIENT_CONNECTING;
    why_ = errorText(AVAHI_ERR_NO_DAEMON);
    client_.reset(avahi_client_new(avahi_threaded_poll_get(poll_.get()), AVAHI_CLIENT_NO_FAIL,
                                   &Core::clientCallback, this, &error));
    if (!client_) {
      // No system bus: NO_FAIL only waits for the daemon, not for D-Bus.
      why_ = errorText(error);
      for (Entry* e : entries_) e->waiting(why_);
      retry(kRetryBusMs);
    }
  }

  void retry(unsigned ms) {
    timeval when{};
    avahi_elapse_time(&when, ms, 0);
    const AvahiPoll* api = avahi_threaded_poll_get(poll_.get());
    if (retry_ == nullptr) {
      retry_ = api->timeout_new(api, &when, &Core::retryCallback, this);
    } else {
      api->timeout_update(retry_, &when);
    }
  }

  static void retryCallback(AvahiTimeout* timeout, void* userdata) {
    auto* self = static_cast<Core*>(userdata);
    avahi_threaded_poll_get(self->poll_.get())->timeout_update(timeout, nullptr);
    for (Entry* e : self->entries_) e->release();
    self->client_.reset();
    self->connect();
  }

  static void clientCallback(AvahiClient* client, AvahiClientState state, void* userdata) {
    static_cast<Core*>(userdata)->clientState(client, state);
  }

  void clientState(AvahiClient* client, AvahiClientState state) {
    // The first call comes from inside avahi_client_new, before client_ is set.
    state_ = state;
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
      case AVAHI_CLIENT_S_REGISTERING:
      case AVAHI_CLIENT_S_COLLISION:
        for (Entry* e : entries_) e->connected(client, state);
        break;
      case AVAHI_CLIENT_CONNECTING:
        why_ = errorText(AVAHI_ERR_NO_DAEMON);
        break;
      case AVAHI_CLIENT_FAILURE:
        why_ = errorText(avahi_client_errno(client));
        for (Entry* e : entries_) e->lost(why_);
        retry(kReconnectMs);
        break;
    }
  }

  PollPtr poll_;
  ClientPtr client_;
  AvahiClientState state_ = AVAHI_CLIENT_CONNECTING;
  std::string why_;
  AvahiTimeout* retry_ = nullptr;
  std::vector<Entry*> entries_;
};

namespace {

using Core = AvahiDnsSd::Core;

class AdvertEntry final : public Entry {
 public:
  AdvertEntry(const DnsSdService& service, base::Queue& queue, DnsSdStateHandler onState)
      : Entry(queue, std::move(onState)),
        requested_(service.name),
        inUse_(service.name),
        type_(service.type),
        port_(service.port),
        txt_(toStringList(service.txt)) {}

  void connected(AvahiClient* client, AvahiClientState state) override {
    if (failed_) return;
    if (state != AVAHI_CLIENT_S_RUNNING) {
      // The host name is being (re)established: withdraw until the daemon runs again.
      if (group_) avahi_entry_group_reset(group_.get());
      committed_ = false;
      return;
    }
    if (!group_) {
      group_.reset(avahi_entry_group_new(client, &AdvertEntry::groupCallback, this));
      if (!group_) return fail(errorText(avahi_client_errno(client)));
    }
    if (!committed_) commit();
  }

  void release() override { group_.reset(); }

  void update(const std::string& name, const base::Bytes& txt) {
    txt_ = toStringList(txt);
    bool renamed = name != requested_;
    if (renamed) requested_ = inUse_ = name;
    if (failed_ || !group_ || !committed_) return;  // the next commit takes the new values
    if (!renamed && avahi_entry_group_update_service_txt_strlst(
                        group_.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                        inUse_.c_str(), type_.c_str(), nullptr, txt_.get()) >= 0) {
      return;
    }
    // A new name is a new service: withdraw and register again (and probe the name).
    commit();
  }

 private:
  void rename() {
    AvahiText next(avahi_alternative_service_name(inUse_.c_str()));
    if (next) inUse_ = next.get();
  }

  void commit() {
    avahi_entry_group_reset(group_.get());
    committed_ = false;
    int rc = 0;
    for (int renames = 0;; ++renames) {
      rc = avahi_entry_group_add_service_strlst(group_.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                AvahiPublishFlags(0), inUse_.c_str(), type_.c_str(), nullptr,
                                                nullptr, port_, txt_.get());
      if (rc != AVAHI_ERR_COLLISION || renames >= kMaxRenames) break;
      rename();  // taken by another service of this machine
    }
    if (rc < 0) return fail(errorText(rc));
    rc = avahi_entry_group_commit(group_.get());
    if (rc < 0) return fail(errorText(rc));
    committed_ = true;
  }

  static void groupCallback(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
    auto* self = static_cast<AdvertEntry*>(userdata);
    switch (state) {
      case AVAHI_ENTRY_GROUP_ESTABLISHED:
        self->renames_ = 0;
        self->report(DnsSdState::ready, "");
        break;
      case AVAHI_ENTRY_GROUP_COLLISION:
        // Another machine holds the name: Avahi withdrew ours; take the next one.
        if (++self->renames_ > kMaxRenames) {
          self->fail(errorText(AVAHI_ERR_COLLISION));
          break;
        }
        self->rename();
        self->commit();
        break;
      case AVAHI_ENTRY_GROUP_FAILURE:
        self->fail(errorText(avahi_client_errno(avahi_entry_group_get_client(group))));
        break;
      case AVAHI_ENTRY_GROUP_UNCOMMITED:
      case AVAHI_ENTRY_GROUP_REGISTERING:
        break;
    }
  }

  std::string requested_;
  std::string inUse_;
  std::string type_;
  std::uint16_t port_;
  StringListPtr txt_;
  GroupPtr group_;
  bool committed_ = false;
  int renames_ = 0;
};

class BrowseEntry final : public Entry {
 public:
  BrowseEntry(std::string type, base::Queue& queue, DnsSdResultsHandler onResults, DnsSdStateHandler onState)
      : Entry(queue, std::move(onState)), type_(std::move(type)), onResults_(std::move(onResults)) {}

  void connected(AvahiClient* client, AvahiClientState) override {
    if (failed_ || browser_) return;
    client_ = client;
    browser_.reset(avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type_.c_str(),
                                             nullptr, AvahiLookupFlags(0), &BrowseEntry::browserCallback,
                                             this));
    if (!browser_) return fail(errorText(avahi_client_errno(client)));
    report(DnsSdState::ready, "");
  }

  void release() override {
    items_.clear();
    browser_.reset();
    client_ = nullptr;
  }

 private:
  // One service instance on one interface and protocol, as the browser reported it.
  using Key = std::tuple<AvahiIfIndex, AvahiProtocol, std::string, std::string, std::string>;
  struct Item {
    BrowseEntry* owner;
    std::uint64_t order;
    ResolverPtr resolver;
    bool resolved = false;
    DnsSdEndpoint endpoint;  // addresses: the one address of this protocol
    AvahiProtocol protocol;
    base::Bytes txt;
  };

  static void browserCallback(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                              AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                              AvahiLookupResultFlags, void* userdata) {
    auto* self = static_cast<BrowseEntry*>(userdata);
    switch (event) {
      case AVAHI_BROWSER_NEW:
        self->found(interface, protocol, name, type, domain);
        break;
      case AVAHI_BROWSER_REMOVE:
        if (self->items_.erase(Key{interface, protocol, name, type, domain}) > 0) self->publish();
        break;
      case AVAHI_BROWSER_FAILURE:
        self->fail(errorText(avahi_client_errno(self->client_)));
        break;
      case AVAHI_BROWSER_ALL_FOR_NOW:
        // The network has been asked: from now on the set is known, also when empty.
        if (!self->deliveredOnce_) self->publish(true);
        break;
      case AVAHI_BROWSER_CACHE_EXHAUSTED:
        break;
    }
  }

  void found(AvahiIfIndex interface, AvahiProtocol protocol, const char* name, const char* type,
             const char* domain) {
    Key key{interface, protocol, name, type, domain};
    if (items_.count(key) > 0 || items_.size() >= kMaxBrowseItems) return;
    auto item = std::make_unique<Item>();
    item->owner = this;
    item->order = nextOrder_++;
    item->protocol = protocol;
    Item* raw = item.get();
    items_.emplace(key, std::move(item));
    // The resolver stays open: it reports again whenever the service's data changes.
    // Each protocol resolves its own address family; the results merge per interface.
    raw->resolver.reset(avahi_service_resolver_new(client_, interface, protocol, name, type, domain, protocol,
                                                   AvahiLookupFlags(0), &BrowseEntry::resolverCallback, raw));
    if (!raw->resolver) items_.erase(key);
  }

  static void resolverCallback(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol,
                               AvahiResolverEvent event, const char* name, const char* type,
                               const char* domain, const char* host, const AvahiAddress* address,
                               std::uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                               void* userdata) {
    auto* item = static_cast<Item*>(userdata);
    switch (event) {
      case AVAHI_RESOLVER_FOUND: {
        item->resolved = true;
        item->endpoint =
            DnsSdEndpoint{name, type, domain, interfaceName(interface), host ? host : "", {}, port};
        if (address != nullptr) item->endpoint.addresses.push_back(addressText(*address, interface));
        item->txt = receivedToWire(txt);
        item->owner->publish();
        break;
      }
      case AVAHI_RESOLVER_FAILURE:
        // Timed out: the service stays listed with what was resolved before (if anything)
        // until the browser removes it. Freeing the resolver here is Avahi's own pattern.
        item->resolver.reset();
        break;
    }
  }

  // The result set: resolved items merged per interface and instance, in the order met.
  // Delivered when it changed; `known` delivers the first set also when it is empty.
  void publish(bool known = false) {
    std::vector<const Item*> ordered;
    for (const auto& [key, item] : items_) {
      if (item->resolved) ordered.push_back(item.get());
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const Item* a, const Item* b) { return a->order < b->order; });

    std::vector<DnsSdResult> results;
    for (const Item* item : ordered) {
      const DnsSdEndpoint& e = item->endpoint;
      auto same = std::find_if(results.begin(), results.end(), [&](const DnsSdResult& r) {
        return r.endpoint.interfaceName == e.interfaceName && r.endpoint.name == e.name &&
               r.endpoint.type == e.type && r.endpoint.domain == e.domain;
      });
      if (same == results.end()) {
        results.push_back(DnsSdResult{e, item->txt});
        continue;
      }
      auto& addresses = same->endpoint.addresses;
      for (const auto& a : e.addresses) {
        if (std::find(addresses.begin(), addresses.end(), a) != addresses.end()) continue;
        if (item->protocol == AVAHI_PROTO_INET) {
          // IPv4 first: its answer also gives the host, port and TXT.
          addresses.insert(addresses.begin(), a);
          same->endpoint.host = e.host;
          same->endpoint.port = e.port;
          same->txt = item->txt;
        } else {
          addresses.push_back(a);
        }
      }
    }
    if (deliveredOnce_ ? results == delivered_ : (results.empty() && !known)) return;
    deliveredOnce_ = true;
    delivered_ = results;
    post([onResults = onResults_, results = std::move(results)] {
      if (onResults) onResults(results);
    });
  }

  std::string type_;
  DnsSdResultsHandler onResults_;
  AvahiClient* client_ = nullptr;
  BrowserPtr browser_;
  std::map<Key, std::unique_ptr<Item>> items_;
  std::uint64_t nextOrder_ = 0;
  std::vector<DnsSdResult> delivered_;
  bool deliveredOnce_ = false;
};

class AvahiAdvertisement final : public DnsSdAdvertisement {
 public:
  AvahiAdvertisement(std::shared_ptr<Core> core, std::unique_ptr<AdvertEntry> entry)
      : core_(std::move(core)), entry_(std::move(entry)) {
    Core::Lock lock(*core_);
    core_->add(entry_.get());
  }
  ~AvahiAdvertisement() override {
    Core::Lock lock(*core_);
    core_->remove(entry_.get());
  }
  void update(const std::string& name, const base::Bytes& txt) override {
    Core::Lock lock(*core_);
    entry_->update(name, txt);
  }

 private:
  std::shared_ptr<Core> core_;
  std::unique_ptr<AdvertEntry> entry_;
};

class AvahiBrowse final : public DnsSdBrowse {
 public:
  AvahiBrowse(std::shared_ptr<Core> core, std::unique_ptr<BrowseEntry> entry)
      : core_(std::move(core)), entry_(std::move(entry)) {
    Core::Lock lock(*core_);
    core_->add(entry_.get());
  }
  ~AvahiBrowse() override {
    Core::Lock lock(*core_);
    core_->remove(entry_.get());
  }

 private:
  std::shared_ptr<Core> core_;
  std::unique_ptr<BrowseEntry> entry_;
};

// Stands in when Avahi's poll loop cannot even be made (out of memory, no threads).
class DeadAdvertisement final : public DnsSdAdvertisement {
 public:
  void update(const std::string&, const base::Bytes&) override {}
};
class DeadBrowse final : public DnsSdBrowse {};

void reportFailed(base::Queue& queue, DnsSdStateHandler onState) {
  queue.async([onState = std::move(onState)] {
    if (onState) onState(DnsSdState::failed, "Avahi poll loop unavailable");
  });
}

}  // namespace

AvahiDnsSd::AvahiDnsSd() = default;
AvahiDnsSd::~AvahiDnsSd() = default;

std::shared_ptr<AvahiDnsSd::Core> AvahiDnsSd::core() {
  std::lock_guard lock(mutex_);
  if (!core_) core_ = std::make_shared<Core>();
  return core_;
}

std::unique_ptr<DnsSdAdvertisement> AvahiDnsSd::advertise(const DnsSdService& service, base::Queue& queue,
                                                          DnsSdStateHandler onState) {
  auto c = core();
  if (!c->usable()) {
    reportFailed(queue, std::move(onState));
    return std::make_unique<DeadAdvertisement>();
  }
  return std::make_unique<AvahiAdvertisement>(
      c, std::make_unique<AdvertEntry>(service, queue, std::move(onState)));
}

std::unique_ptr<DnsSdBrowse> AvahiDnsSd::browse(const std::string& type, base::Queue& queue,
                                                DnsSdResultsHandler onResults, DnsSdStateHandler onState) {
  auto c = core();
  if (!c->usable()) {
    reportFailed(queue, std::move(onState));
    return std::make_unique<DeadBrowse>();
  }
  return std::make_unique<AvahiBrowse>(
      c, std::make_unique<BrowseEntry>(type, queue, std::move(onResults), std::move(onState)));
}

}  // namespace orv::platform::linux_
