/*
 * Turns the application state, the settings and the updater into maps and list rows that QML binds
 * to, and passes the views' actions the other way. A change notification only posts a refresh; the
 * refresh takes one snapshot of the data, brings the session panels up to date, then replaces the
 * maps, the two lists and last the language. The actions never touch the maps: they write a
 * setting or call the application, the updater or a peer callback, and what they change shows up
 * at a later refresh. The panels belong to this object, which reuses them by session id.
 */
#include "ui/qt/MainWindowModel.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QVariantList>

#include "base/Queue.h"
#include "services/Loc.h"
#include "ui/LiveWindowData.h"
#include "ui/MainWindowContent.h"
#include "ui/NearbyContent.h"
#include "ui/SessionContent.h"

namespace orv::ui {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }
// An absent text becomes a null QString, which QML reads as an empty string. Where absent and
// empty must be told apart, the maps carry a flag of their own, such as hasMessage.
QString qs(const std::optional<std::string>& text) { return text ? qs(*text) : QString(); }

// Keeps the order of the choices, because an entry carries no key: the selected index and the
// index the views send back both mean its position.
QVariantList choiceList(std::span<const Choice> choices) {
  QVariantList out;
  for (const auto& c : choices) out.append(QVariantMap{{"text", qs(c.text)}, {"symbol", qs(c.symbol)}});
  return out;
}

QVariantMap headerMap(const HeaderContent& h) {
  return {{"productName", qs(h.productName)},
          {"visible", h.visible},
          {"visibilityLabel", qs(h.visibilityLabel)},
          {"visibilityTooltip", qs(h.visibilityTooltip)},
          {"settingsTooltip", qs(h.settingsTooltip)}};
}

QVariantMap pageMap(const PageContent& p) {
  QVariantMap m{{"hasUpdate", p.updateBanner.has_value()},
                {"hasMessage", p.message.has_value()},
                {"message", qs(p.message)},
                {"showsDisplaySession", p.displaySessionID.has_value()},
                {"displaySessionID", qs(p.displaySessionID)},
                {"showsArrangement", p.arrangementPicker},
                {"showsNearby", p.nearby},
                {"hasAutoReconnect", p.autoReconnect.has_value()}};
  // The three update keys exist only together with the banner, so a view has to test hasUpdate
  // first; a missing key reads as undefined in QML. The autoReconnect keys below follow the same
  // rule.
  if (p.updateBanner) {
    m["updateTitle"] = qs(p.updateBanner->title);
    m["updateDetail"] = qs(p.updateBanner->detail);
    m["updateButton"] = qs(p.updateBanner->button);
  }
  if (p.autoReconnect) {
    m["autoReconnectTitle"] = qs(p.autoReconnect->title);
    m["autoReconnectDetail"] = qs(p.autoReconnect->detail);
    m["autoReconnectOn"] = p.autoReconnect->on;
  }
  return m;
}

QVariantMap arrangementMap(const ArrangementContent& a) {
  return {{"symbol", qs(a.symbol)},
          {"label", qs(a.label)},
          {"tooltip", qs(a.tooltip)},
          {"choices", choiceList(a.choices)},
          {"selected", a.selected}};
}

QVariantMap footerMap(const FooterContent& f) {
  QVariantMap m{{"soundLabel", qs(f.soundLabel)},
                {"soundTooltip", qs(f.soundTooltip)},
                {"soundChoices", choiceList(f.soundChoices)},
                {"soundSelected", f.soundSelected},
                {"hasKeyboard", f.keyboard.has_value()}};
  // Without a keyboard part only hasKeyboard (false) is there. When the part disappears the map
  // loses its keys and so compares as different, which is enough to notify the view.
  if (f.keyboard) {
    m["keyboardSessionID"] = qs(f.keyboard->sessionID);
    m["keyboardLabel"] = qs(f.keyboard->label);
    m["keyboardTooltip"] = qs(f.keyboard->tooltip);
    m["keyboardChoices"] = choiceList(f.keyboard->choices);
    // Choice 0 is forwarding on.
    m["keyboardSelected"] = f.keyboard->forwarding ? 0 : 1;
  }
  return m;
}

// Joins the section's texts and the searching texts in one map. The peers in `n` are left out:
// refresh() puts them into the keyed list, so a changed card does not make this map differ.
QVariantMap nearbyMap(const NearbyContent& n, const SearchingContent& s) {
  return {{"title", qs(n.title)},
          {"count", qs(n.count)},
          {"badgeSymbol", qs(n.badgeSymbol)},
          {"badgeText", qs(n.badgeText)},
          {"body", bodyName(n.body)},
          {"note", qs(n.note)},
          {"searchingSymbol", qs(s.symbol)},
          {"searchingTitle", qs(s.title)},
          {"searchingDetail", qs(s.detail)}};
}

QVariantMap cardMap(const PeerCardContent& c) {
  QVariantList chips, buttons;
  for (const auto& chip : c.chips) {
    chips.append(QVariantMap{{"symbol", qs(chip.symbol)},
                             {"text", qs(chip.text)},
                             {"tint", tintName(chip.tint)},
                             {"tooltip", qs(chip.tooltip)}});
  }
  for (const auto& b : c.buttons) {
    buttons.append(QVariantMap{{"action", actionName(b.action)},
                               {"text", qs(b.text)},
                               {"prominent", b.prominent},
                               {"enabled", b.enabled},
                               {"tooltip", qs(b.tooltip)}});
  }
  // These keys are the same eight names the constructor gives peers_ as roles; change both
  // together.
  return {{"peerId", qs(c.id)},     {"name", qs(c.name)},         {"modelLine", qs(c.modelLine)},
          {"symbol", qs(c.symbol)}, {"connecting", c.connecting}, {"chips", chips},
          {"buttons", buttons},     {"note", qs(c.note)}};
}

// The keys match the five roles of sourceSessions_ in the constructor and have to stay in step
// with them.
QVariantMap sessionMap(const SessionData& s) {
  return {{"sessionId", qs(s.id)},
          {"peerName", qs(s.peerName)},
          {"peerShortType", qs(s.peerShortType)},
          {"audio", s.audio},
          {"forwarding", s.forwarding}};
}

// Sets `field` and emits when the value differs.
template <class Signal>
void assign(MainWindowModel* self, QVariantMap& field, QVariantMap value, Signal signal) {
  // QVariantMap compares by content, nested lists included, so a refresh that computes the same
  // texts again leaves the QML bindings alone.
  if (field == value) return;
  // Stored before the signal goes out, because a binding reads the getter while the signal is
  // being delivered.
  field = std::move(value);
  Q_EMIT(self->*signal)();
}

}  // namespace

// Keeps references to the state, settings, updater and trust, so all four must outlive this
// object. The two list models are its children.
MainWindowModel::MainWindowModel(app::AppState& app, model::AppSettings& settings, app::Updater& updater,
                                 link::Trust& trust, PeerActions actions, QObject* parent)
    : QObject(parent),
      app_(app),
      settings_(settings),
      updater_(updater),
      trust_(trust),
      actions_(std::move(actions)),
      peers_(new KeyedListModel(
          {"peerId", "name", "modelLine", "symbol", "connecting", "chips", "buttons", "note"}, this)),
      sourceSessions_(
          new KeyedListModel({"sessionId", "peerName", "peerShortType", "audio", "forwarding"}, this)) {
  // Generic because the signals carry different value types. The value is ignored; refresh() reads
  // everything afresh.
  auto later = [this](const auto&) { scheduleRefresh(); };
  subscriptions_.push_back(app_.peers.subscribe(later));
  subscriptions_.push_back(app_.sessions.subscribe(later));
  subscriptions_.push_back(app_.connectingPeerID.subscribe(later));
  subscriptions_.push_back(app_.message.subscribe(later));
  subscriptions_.push_back(updater_.availableVersion.subscribe(later));
  subscriptions_.push_back(settings_.subscribeObjectWillChange([this] { scheduleRefresh(); }));
  // Called directly, not posted, so that the properties are filled before a view first reads them.
  refresh();
}

MainWindowModel::~MainWindowModel() = default;

void MainWindowModel::scheduleRefresh() {
  // Folds a burst into one refresh: of three settings changed in one turn the first posts, the
  // other two return here, and a single refresh() sees all three.
  if (refreshPosted_) return;
  refreshPosted_ = true;
  // The guarded pointer matters because the model may be destroyed between posting and running.
  base::Queue::main().async([self = QPointer<MainWindowModel>(this)] {
    if (self) self->refresh();
  });
}

void MainWindowModel::refresh() {
  // Cleared first, so that a change caused by one of the signals below can post another refresh
  // instead of being swallowed.
  refreshPosted_ = false;
  // One snapshot for all groups, so that header, page, footer and lists describe the same moment.
  const WindowData w = windowData(app_, settings_, updater_);
  // One panel per running session, kept while it runs; made before the page and the lists
  // that show it change.
  std::map<std::string, SessionPanelModel*> panels;
  // Moves the panels still needed from panels_ to `panels`; what stays behind belongs to ended
  // sessions. With panels for a and b and running sessions b and c, b is reused, c is made and a
  // is left over.
  for (const auto& s : w.sessions) {
    auto found = panels_.find(s.id);
    SessionPanelModel* p = found != panels_.end() ? found->second : newPanel(s.id);
    if (found != panels_.end()) panels_.erase(found);
    p->update(sessionPanel(s, w));
    panels[s.id] = p;
  }
  // Deferred, because views may still be bound to these panels until the signals below tell them
  // that the session is gone.
  for (auto& [id, gone] : panels_) gone->deleteLater();
  panels_ = std::move(panels);
  // The ui:: is needed here and for page, footer and nearby: inside the class the bare names mean
  // the getters.
  assign(this, header_, headerMap(ui::header(w)), &MainWindowModel::headerChanged);
  assign(this, page_, pageMap(ui::page(w)), &MainWindowModel::pageChanged);
  assign(this, arrangement_, arrangementMap(arrangementPicker(w)), &MainWindowModel::arrangementChanged);
  assign(this, footer_, footerMap(ui::footer(w)), &MainWindowModel::footerChanged);
  const NearbyContent n = ui::nearby(w);
  assign(this, nearby_, nearbyMap(n, searching()), &MainWindowModel::nearbyChanged);
  assign(this, commands_,
         QVariantMap{{"windowTitle", qs(services::L("Orvelline"))},
                     {"checkForUpdates", qs(services::L("Nach Updates suchen …"))},
                     {"updatesConfigured", app::Updater::configured()},
                     {"quit", qs(services::L("Beenden"))}},
         &MainWindowModel::commandsChanged);

  std::vector<KeyedListModel::Row> cards;
  for (const auto& peer : n.peers) cards.push_back({peer.id, cardMap(peerCard(peer, w))});
  peers_->update(std::move(cards));
  std::vector<KeyedListModel::Row> sessions;
  for (const SessionData* s : w.sourceSessions()) sessions.push_back({s->id, sessionMap(*s)});
  sourceSessions_->update(std::move(sessions));

  // Comes last, so that a page rebuilt on languageChanged finds every map and list already
  // translated.
  const QString language = qs(std::string(settings_.language.get().rawValue()));
  if (language != language_) {
    language_ = language;
    Q_EMIT languageChanged();
  }
}

void MainWindowModel::setVisibleAsDisplay(bool on) { settings_.visibleAsDisplay.set(on); }

void MainWindowModel::setAudioRoute(int index) {
  // An index without a route is dropped and the setting keeps its value.
  if (auto route = audioRouteAt(index)) settings_.audioRoute.set(*route);
}

void MainWindowModel::setArrangement(int index) {
  if (auto arrangement = arrangementAt(index)) settings_.arrangement.set(*arrangement);
}

void MainWindowModel::setAutoReconnect(bool on) { settings_.autoReconnect.set(on); }

void MainWindowModel::setForwarding(const QString& sessionID, bool on) {
  app_.setForwarding(sessionID.toStdString(), on);
}

// Clearing the message notifies the subscription, and the refresh that follows turns hasMessage to
// false.
void MainWindowModel::closeMessage() { app_.message.set(std::nullopt); }

void MainWindowModel::checkForUpdates() { updater_.check(); }

void MainWindowModel::showHere(const QString& peerID) {
  // The peer is looked up at the click, as it may have vanished since the card was drawn. Nothing
  // happens then, nor when no callback was given.
  if (auto peer = peerWithID(app_, peerID.toStdString()); peer && actions_.showHere) actions_.showHere(*peer);
}

void MainWindowModel::sendScreen(const QString& peerID) {
  if (auto peer = peerWithID(app_, peerID.toStdString()); peer && actions_.sendScreen)
    actions_.sendScreen(*peer);
}

void MainWindowModel::quit() { QCoreApplication::quit(); }

// Without ui:: this would call itself without end.
int MainWindowModel::gridColumns(double width) const { return ui::gridColumns(width); }

SessionPanelModel* MainWindowModel::newPanel(const std::string& sessionID) {
  auto* made = new SessionPanelModel(app_, sessionID, this);
  // panel() hands the object to QML from an invokable method, where the engine could otherwise
  // take ownership. Its lifetime has to stay with refresh() and the parent.
  QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
  return made;
}

SessionPanelModel* MainWindowModel::panel(const QString& sessionID) const {
  // panels_ changes only in refresh(), so a session started since the last one is not found yet.
  auto found = panels_.find(sessionID.toStdString());
  return found == panels_.end() ? nullptr : found->second;
}

SettingsModel* MainWindowModel::settingsFor(QObject* view) {
  auto* made = new SettingsModel(app_, settings_, updater_, trust_, view);
  // Its view owns it, never the script engine's collector.
  QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
  return made;
}

}  // namespace orv::ui
