/*
 * Brings the application core up, keeps its advertised record, keep-awake assertion and sound
 * routing in step with settings and sessions, and reacts to sleep and wake. start() wires
 * everything once: discovery, settings, power and screen notices come in through closures that
 * lead back to the main queue, and a timer that re-arms itself drives reconnect and resume. The
 * sending sessions live in sources_, keyed by peer, while sourceOrder_ gives their order and
 * decides who carries the sound; both must change together with the published session list. The
 * TXT record is derived from this state, so it has to be published again after a change.
 */
#include "app/AppState.h"

#include <algorithm>
#include <cassert>

#include "base/Queue.h"
#include "platform/Facilities.h"
#include "services/Loc.h"
#include "services/Log.h"
#include "services/PowerState.h"
#include "services/SystemInfo.h"
#include "stream/sender/VirtualDisplay.h"
#include "stream/sender/VirtualDisplayCache.h"

namespace orv::app {
namespace {

using services::L;

// The two computers the presentation mode shows: no endpoints, no interfaces.
std::vector<link::DiscoveredPeer> demoPeers() {
  // Fills a peer without any endpoint. The kind of link therefore cannot come from an interface
  // and is given through demoLink.
  auto peer = [](std::string id, std::string name, std::string model, std::string modelName,
                 std::int64_t width, std::int64_t height, link::LinkKind kind) {
    link::DiscoveredPeer p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.model = std::move(model);
    p.modelName = std::move(modelName);
    p.panelWidth = width;
    p.panelHeight = height;
    p.displayAvailable = true;
    p.remoteStart = false;
    p.busy = false;
    p.sending = false;
    p.encrypted = true;
    p.demoLink = kind;
    return p;
  };
  // U+2033 DOUBLE PRIME, the inch mark.
  return {
      peer("a", "iMac 27\u2033", "iMac18,3", "iMac (Retina 5K, 27-inch, 2017)", 5120, 2880,
           link::LinkKind::thunderbolt),
      peer("b", "iMac 24\u2033", "iMac21,1", "iMac (24-inch, M1, 2021)", 4480, 2520, link::LinkKind::wifi)};
}

const char* flag(bool on) { return on ? "1" : "0"; }

}  // namespace

namespace {
// The static sits inside a function so that it is built on first use, whatever order the program's
// other static objects are set up in.
std::optional<AppStateOptions>& sharedOptions() {
  static std::optional<AppStateOptions> options;
  return options;
}
}  // namespace

void AppState::configureShared(Options options) { sharedOptions() = std::move(options); }

// The stored options are read once, by the first call; a later configureShared() changes nothing
// here. The instance is held by a shared_ptr because start() and scheduleTick() take
// weak_from_this(), which would be empty for an object without one.
AppState& AppState::shared() {
  // Never destroyed: the object lives until the process ends.
  static auto* instance = new std::shared_ptr<AppState>(create(sharedOptions().value_or(Options{})));
  return **instance;
}

std::shared_ptr<AppState> AppState::create(Options options) {
  return std::make_shared<AppState>(std::move(options));
}

// Each option left empty gets its default here, except trust, which stays null until trust() looks
// it up, and makeWindow, which may stay empty. Members are initialised in the order the header
// declares them, so keep both lists in the same order.
AppState::AppState(Options options)
    : settings(options.settings != nullptr ? *options.settings : model::AppSettings::shared()),
      me_(options.me ? std::move(*options.me)
                     : services::SystemInfo::deviceInfo(services::SystemInfo::installID())),
      demo_(options.demo ? *options.demo : platform::facilities().defaults->boolValue("demo")),
      discovery_(options.discovery ? std::move(options.discovery) : PeerDiscovery::onNetwork()),
      factory_(options.sessions ? std::move(*options.sessions) : SessionFactory::real()),
      trust_(options.trust),
      clock_(options.clock != nullptr ? *options.clock : base::Clock::boot()),
      makeWindow_(std::move(options.makeWindow)) {
  // Only name and model are replaced; the ID, the panel size and the other fields keep their
  // values.
  if (demo_) {
    me_.name = "MacBook Pro";
    me_.model = "MacBookPro18,1";
  }
}

AppState::~AppState() = default;

link::Trust& AppState::trust() const { return trust_ != nullptr ? *trust_ : link::Trust::shared(); }

std::optional<SessionInfo> AppState::displaySession() const {
  for (const auto& s : sessions.get()) {
    if (s.role == SessionRole::display) return s;
  }
  return std::nullopt;
}

std::vector<SessionInfo> AppState::sourceSessions() const {
  std::vector<SessionInfo> out;
  for (const auto& s : sessions.get()) {
    if (s.role != SessionRole::display) out.push_back(s);
  }
  return out;
}

// Example: with two receivers and no display session this is true; the third receiver makes it 3 <
// 3, so false.
bool AppState::canAddDisplay() const {
  return display_ == nullptr && sources_.size() < static_cast<std::size_t>(kMaxDisplays);
}

bool AppState::canShowHere() const { return sessions.get().empty(); }

bool AppState::isConnected(std::string_view peerID) const {
  const auto& list = sessions.get();
  return std::any_of(list.begin(), list.end(), [&](const SessionInfo& s) { return s.id() == peerID; });
}

std::string AppState::busyRefusal() const {
  return std::string(kBusyMark) +
         services::wireText("%@ ist gerade mit einem anderen Mac verbunden.", me_.name);
}

void AppState::start() {
  assert(base::Queue::main().isCurrent());
  // A second call would register every observer twice. The mark is set before the demo branch too,
  // so the presentation mode also starts only once, and it returns before discovery, observers or
  // tick exist.
  if (started_) return;
  started_ = true;
  if (demo_) {
    peers.set(demoPeers());
    return;
  }
  // Several of these closures are stored in members of this object. A strong pointer in them would
  // form a cycle, and the object would never be destroyed.
  std::weak_ptr<AppState> weak = weak_from_this();
  base::Queue& main = base::Queue::main();

  // The gate, with its busy text and the incoming policy.
  incoming_ = link::Incoming::create(
      [weak] {
        auto self = weak.lock();
        return self ? self->busyRefusal() : std::string(kBusyMark);
      },
      link::Incoming::Options{.trust = &trust(),
                              .queue = &main,
                              .clock = &clock_,
                              .makeWindow = makeWindow_,
                              .computerName = {}});
  incoming_->refuse = [weak](const model::DeviceInfo& info,
                             model::Intent intent) -> std::optional<std::string> {
    auto self = weak.lock();
    if (!self) return std::nullopt;
    return self->refuse(info, intent);
  };
  incoming_->onHello = [weak](std::shared_ptr<link::PeerLink> conn, const model::DeviceInfo& info,
                              model::Intent intent) {
    if (auto self = weak.lock()) self->onHello(std::move(conn), info, intent);
  };

  // Discovery reports on its own queue.
  discovery_->setOnIncoming([weak](std::shared_ptr<link::PeerLink> conn) {
    // The connection is moved into the posted closure, which keeps it alive until the main queue
    // gets to it.
    base::Queue::main().async([weak, conn = std::move(conn)] {
      auto self = weak.lock();
      if (self && self->incoming_) self->incoming_->accept(conn);
    });
  });
  discovery_->setOnPeers([weak](const std::vector<link::DiscoveredPeer>& list) {
    base::Queue::main().async([weak, list] {
      if (auto self = weak.lock()) self->handlePeers(list);
    });
  });
  // The gate and both handlers are in place before discovery starts, so even an immediate report
  // finds them.
  discovery_->start(me_, txt());

  // Later changes only. The settings tell before they store: the record and the
  // keep-awake decision are made with the value delivered.
  bag_.push_back(settings.visibleAsDisplay.subscribeToChanges([weak](const bool& visible) {
    if (auto self = weak.lock())
      self->publishTXT(self->txtWith(visible, self->settings.allowRemoteStart.get()));
  }));
  bag_.push_back(settings.allowRemoteStart.subscribeToChanges([weak](const bool& allowed) {
    auto self = weak.lock();
    if (!self) return;
    self->publishTXT(self->txtWith(self->settings.visibleAsDisplay.get(), allowed));
    self->updateAppKeepAwake(allowed);
  }));
  bag_.push_back(settings.arrangement.subscribeToChanges([weak](const model::Arrangement& arrangement) {
    if (weak.lock()) stream::VirtualDisplay::setArrangement(arrangement);
  }));
  bag_.push_back(settings.audioRoute.subscribeToChanges([weak](const model::AudioRoute& route) {
    if (auto self = weak.lock()) self->updateAudioRouting(route);
  }));

  // The subscriptions report later changes only, so the state at launch has to be applied by hand.
  updateAppKeepAwake(settings.allowRemoteStart.get());
  // Here the power source changed and not the setting, so the stored setting is the right one to
  // read.
  services::PowerState::observe([weak] {
    if (auto self = weak.lock()) self->updateAppKeepAwake(self->settings.allowRemoteStart.get());
  });

  // The answer turns to false once this object is gone, so the hold does not outlast it.
  stream::VirtualDisplayCache::setHoldWhile([weak] {
    auto self = weak.lock();
    return self != nullptr && self->holdParkedDisplays();
  });

  if (!settings.resumePeerID.get().empty()) armResume("App-Start");

  // A machine without these notices just goes without the reactions to them.
  auto& installed = platform::facilities();
  auto screens = installed.displayPower->watchScreens(main, {.didSleep =
                                                                 [weak] {
                                                                   if (auto self = weak.lock())
                                                                     self->screensDidSleep();
                                                                 },
                                                             .didWake =
                                                                 [weak] {
                                                                   if (auto self = weak.lock())
                                                                     self->screensDidWake();
                                                                 }});
  if (screens) screenWatch_ = std::move(*screens);
  auto system = installed.power->watchSleep(main, {.willSleep =
                                                       [weak] {
                                                         if (auto self = weak.lock()) self->systemWillSleep();
                                                       },
                                                   .didWake =
                                                       [weak] {
                                                         if (auto self = weak.lock()) self->systemDidWake();
                                                       }});
  if (system) sleepWatch_ = std::move(*system);

  scheduleTick();
}

// The timer fires once, so each run arms the next one before doing its own work. Reconnect runs
// before resume, which therefore sees whatever state reconnect left behind.
void AppState::scheduleTick() {
  tick_ = base::Queue::main().after(kTickSeconds, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->scheduleTick();
    self->autoReconnectIfNeeded();
    self->resumeIfNeeded();
  });
}

link::TxtDictionary AppState::txt() const {
  return txtWith(settings.visibleAsDisplay.get(), settings.allowRemoteStart.get());
}

link::TxtDictionary AppState::txtWith(bool visibleAsDisplay, bool allowRemoteStart) const {
  // More than 2 means the limit of kMaxDisplays is reached, so the two numbers must change
  // together. Two receivers give busy 0 and sb 1, three give 1 and 1, and a display session gives
  // busy 1 and sb 0.
  const bool busy = display_ != nullptr || sources_.size() > 2;
  return {{"id", me_.id},
          {"name", me_.name},
          {"model", me_.model},
          {"mname", me_.modelName},
          {"pw", std::to_string(me_.panelWidth)},
          {"ph", std::to_string(me_.panelHeight)},
          {"disp", flag(visibleAsDisplay)},
          {"src", flag(allowRemoteStart)},
          {"busy", flag(busy)},
          {"sb", flag(!sources_.empty())},
          {"v", me_.appVersion},
          {"sec", "2"}};
}

void AppState::publishTXT() { publishTXT(txt()); }

void AppState::publishTXT(const link::TxtDictionary& record) { discovery_->updateTXT(me_.name, record); }

void AppState::updateAppKeepAwake(bool allowRemoteStart) {
  // The power source is asked only when the setting is on.
  const bool wanted = allowRemoteStart && services::PowerState::onAC();
  // The optional is both the assertion and the memory of the last decision. Repeated notices with
  // the same outcome fall through both branches: nothing is taken twice and nothing is logged.
  if (wanted && !appKeepAwake_) {
    appKeepAwake_.emplace(services::PowerAssertion::preventSystemSleep(kKeepAwakeReason));
    services::Log::info("Wach halten für Verbindungen: true");
  } else if (!wanted && appKeepAwake_) {
    appKeepAwake_.reset();
    services::Log::info("Wach halten für Verbindungen: false");
  }
}

// All four conditions must hold at the moment of asking; a single running session is enough to end
// the hold.
bool AppState::holdParkedDisplays() const {
  return sessions.get().empty() && settings.allowRemoteStart.get() && services::PowerState::onAC() &&
         services::PowerState::lidClosed();
}

// The position in sourceOrder_ decides: the first receiver gets the chosen route, the others get
// mac. The session list is edited as a copy and stored only if an audio mark really changed, so
// subscribers are told at most once per call and not at all when nothing moved.
void AppState::updateAudioRouting(model::AudioRoute route) {
  auto list = sessions.get();
  bool changed = false;
  for (std::size_t p = 0; p < sourceOrder_.size(); ++p) {
    const std::string& id = sourceOrder_[p];
    const bool first = p == 0;
    if (auto it = sources_.find(id); it != sources_.end()) {
      it->second->setIsAudioSession(first);
      it->second->setAudioRoute(first ? route : model::AudioRoute(model::AudioRoute::mac));
    }
    for (auto& s : list) {
      if (s.id() != id || s.audio == first) continue;
      s.audio = first;
      changed = true;
    }
  }
  if (changed) sessions.set(std::move(list));
}

void AppState::makeAudioDisplay(const std::string& peerID) {
  if (sourceOrder_.empty() || sourceOrder_.front() == peerID) return;
  auto it = std::find(sourceOrder_.begin(), sourceOrder_.end(), peerID);
  if (it == sourceOrder_.end()) return;
  // The old carrier is switched to mac first. updateAudioRouting() starts with the new front, so
  // without this step two receivers would briefly hold the chosen route.
  if (auto current = sources_.find(sourceOrder_.front()); current != sources_.end())
    current->second->setAudioRoute(model::AudioRoute::mac);
  // Only the chosen peer moves, the rest keep their order: A, B, C with C chosen becomes C, A, B.
  // An unknown peer, or one already in front, has returned above.
  sourceOrder_.erase(it);
  sourceOrder_.insert(sourceOrder_.begin(), peerID);
  updateAudioRouting(settings.audioRoute.get());
}

// The result holds its own shared pointers, so a caller can loop over it even if sources_ changes
// meanwhile.
std::vector<std::shared_ptr<SendingSession>> AppState::sendingSessions() const {
  std::vector<std::shared_ptr<SendingSession>> out;
  for (const auto& id : sourceOrder_) {
    if (auto it = sources_.find(id); it != sources_.end()) out.push_back(it->second);
  }
  return out;
}

void AppState::screensDidSleep() {
  const bool sync = settings.syncDisplaySleep.get();
  for (const auto& s : sendingSessions()) {
    // The local session hears of the sleep in any case; the setting decides only whether the other
    // computer is told to sleep its display as well.
    s->localDisplaySleep(true);
    if (sync) s->send(model::control::SleepDisplay{});
  }
}

void AppState::screensDidWake() {
  const bool sync = settings.syncDisplaySleep.get();
  for (const auto& s : sendingSessions()) {
    s->localDisplaySleep(false);
    if (sync) s->send(model::control::WakeDisplay{});
  }
  // This is the displaying side, and it does not depend on syncDisplaySleep. The mark is cleared
  // before sending, so a further wake does not send the message again.
  if (display_ && display_->sleptBecauseOfPeer()) {
    display_->setSleptBecauseOfPeer(false);
    display_->send(model::control::WakeDisplay{});
  }
  armResume("Bildschirm aufgewacht");
}

void AppState::systemWillSleep() {
  services::Log::info("Mac geht in den Ruhezustand");
  // Without sessions the flag below keeps its value and the record is not published again.
  if (sessions.get().empty()) return;
  userDisconnected_ = true;
  // No userStop: the peers take it for a lost connection and may come back after the wake.
  const auto running = sessions.get();
  // The loop walks a copy because forget() takes entries out of the published list. Rerouting is
  // off: moving the sound to the next receiver would be pointless when that one ends in the next
  // pass.
  for (const auto& s : running) {
    stopSession(s.id(), false);
    forget(s.id(), false);
  }
  // Published after the loop, since busy and sb are computed from display_ and sources_.
  publishTXT();
}

void AppState::systemDidWake() {
  services::Log::info("Mac aufgewacht");
  armResume("Mac aufgewacht");
}

void AppState::shutdown() {
  // All sessions are stopped before any callbacks are dropped. sources_ and display_ stay filled,
  // so the session objects outlive this call.
  for (const auto& s : sendingSessions()) s->stop();
  if (display_) display_->stop();
  // The process ends: what the stopped sessions still report is not heard.
  for (const auto& [id, s] : sources_) dropCallbacks(*s);
  if (display_) dropCallbacks(*display_);
}

}  // namespace orv::app
