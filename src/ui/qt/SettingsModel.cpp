/*
 * Feeds the settings sheet with three groups: the sheet itself, the paired Macs and the
 * permissions. Changes of the settings or the updater post one joint refresh, a change in the
 * trust store rereads the peers, and the permissions are polled by a timer that starts itself
 * again. The login item and the peers are kept as copies, so a refresh shows them as last read.
 * Actions go out by key or row number, and those without a signal of their own refresh directly.
 */
#include "ui/qt/SettingsModel.h"

#include "base/Queue.h"
#include "services/Loc.h"
#include "services/LoginItem.h"
#include "ui/LiveWindowData.h"

namespace orv::ui {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }
QString qs(const std::optional<std::string>& text) { return text ? qs(*text) : QString(); }

// Gives each row the same seven keys whatever its kind. `key` is what the view hands back to
// choose() or toggle().
QVariantMap rowMap(const SettingsRow& r) {
  QVariantList choices;
  for (const auto& c : r.choices) choices.append(QVariantMap{{"text", qs(c.text)}, {"enabled", c.enabled}});
  return {{"kind", rowKindName(r.kind)}, {"key", qs(r.key)}, {"label", qs(r.label)}, {"choices", choices},
          {"selected", r.selected},      {"on", r.on},       {"enabled", r.enabled}};
}

QVariantMap sheetMap(const SettingsContent& c) {
  QVariantList sections;
  for (const auto& s : c.sections) {
    QVariantList rows;
    for (const auto& r : s.rows) rows.append(rowMap(r));
    sections.append(QVariantMap{
        {"title", qs(s.title)}, {"symbol", qs(s.symbol)}, {"caption", qs(s.caption)}, {"rows", rows}});
  }
  return {{"title", qs(c.title)},
          {"done", qs(c.done)},
          {"sections", sections},
          {"update", QVariantMap{{"version", qs(c.update.version)},
                                 {"status", qs(c.update.status)},
                                 {"statusTint", tintName(c.update.statusTint)},
                                 {"button", qs(c.update.button)},
                                 {"buttonEnabled", c.update.buttonEnabled}}}};
}

}  // namespace

// loginItem_ and peers_ are read before the body runs, because the first refresh() works from
// these copies. The references must outlive the object.
SettingsModel::SettingsModel(app::AppState& app, model::AppSettings& settings, app::Updater& updater,
                             link::Trust& trust, QObject* parent)
    : QObject(parent),
      app_(app),
      settings_(settings),
      updater_(updater),
      trust_(trust),
      loginItem_(services::LoginItem::enabled()),
      peers_(trust.peers()) {
  auto later = [this](const auto&) { scheduleRefresh(); };
  subscriptions_.push_back(settings_.subscribeObjectWillChange([this] { scheduleRefresh(); }));
  subscriptions_.push_back(updater_.availableVersion.subscribe(later));
  subscriptions_.push_back(updater_.lastCheck.subscribe(later));
  subscriptions_.push_back(updater_.autoCheck.subscribe(later));
  subscriptions_.push_back(updater_.autoInstall.subscribe(later));
  // Removed again in the destructor; the guard covers a call already under way.
  trust_.onChange = [self = QPointer<SettingsModel>(this)] {
    if (self) self->readPeers();
  };
  // Fills all three groups at once, permissions included; the timer started next only brings the
  // later readings.
  refresh();
  schedulePermissions();
}

SettingsModel::~SettingsModel() { trust_.onChange = nullptr; }

void SettingsModel::scheduleRefresh() {
  // Further changes in the same turn end here, as the refresh already posted will read them too.
  if (refreshPosted_) return;
  refreshPosted_ = true;
  base::Queue::main().async([self = QPointer<SettingsModel>(this)] {
    if (self) self->refresh();
  });
}

void SettingsModel::refresh() {
  // Reset before the work, so that a change set off by sheetChanged can post a new refresh.
  refreshPosted_ = false;
  // Collects plain values, so that the sheet is computed from one consistent set and not from live
  // settings.
  SettingsViewData d;
  d.language = settings_.language.get();
  d.arrangement = settings_.arrangement.get();
  d.resolution = settings_.resolution.get();
  d.lowLatency = settings_.lowLatency.get();
  d.colorMode = settings_.colorMode.get();
  d.allowRemoteStart = settings_.allowRemoteStart.get();
  d.visibleAsDisplay = settings_.visibleAsDisplay.get();
  d.resumeAfterSleep = settings_.resumeAfterSleep.get();
  // The copy, not a new query: the system is asked only in the constructor and after the switch
  // was used.
  d.loginItem = loginItem_;
  d.showMenuBarIcon = settings_.showMenuBarIcon.get();
  d.edgeSwitch = settings_.edgeSwitch.get();
  d.edgeSide = settings_.edgeSide.get();
  d.syncDisplaySleep = settings_.syncDisplaySleep.get();
  d.useRemoteCamera = settings_.useRemoteCamera.get();
  d.lendCamera = settings_.lendCamera.get();
  d.updatesConfigured = app::Updater::configured();
  d.shortVersion = app::Updater::shortVersion();
  d.availableVersion = updater_.availableVersion.get();
  d.lastCheck = updater_.lastCheck.get();
  d.autoCheck = updater_.autoCheck.get();
  d.autoInstall = updater_.autoInstall.get();
  // The language the translator uses at this moment, next to the setting's own value in
  // d.language.
  d.languageCode = std::string(services::Loc::shared().current().rawValue());
  QVariantMap sheet = sheetMap(settingsSheet(d));
  // Compared as a whole: one changed switch replaces the entire sheet, while an unchanged sheet
  // sends no signal.
  if (sheet != sheet_) {
    sheet_ = std::move(sheet);
    Q_EMIT sheetChanged();
  }
  const PairedMacsContent paired = ui::pairedMacs(peers_);
  QVariantList rows;
  for (const auto& r : paired.rows) {
    rows.append(QVariantMap{
        {"id", qs(r.id)}, {"symbol", qs(r.symbol)}, {"name", qs(r.name)}, {"button", qs(r.button)}});
  }
  QVariantMap pairedMap{{"empty", qs(paired.empty)}, {"rows", rows}};
  if (pairedMap != pairedMacs_) {
    pairedMacs_ = std::move(pairedMap);
    Q_EMIT pairedMacsChanged();
  }
  // Also read here because the permission texts have to follow a change of language.
  readPermissions(false);
}

// Refreshes at once instead of posting, so a forgotten peer is out of the list when forget()
// returns.
void SettingsModel::readPeers() {
  peers_ = trust_.peers();
  refresh();
}

// Builds the rows from a new reading. A timer tick counts tick_ up and signals even when the rows
// are equal; a reading made by refresh() signals only when they differ.
void SettingsModel::readPermissions(bool tick) {
  QVariantList rows;
  for (const auto& r : permissionsList(permissionsData())) {
    rows.append(QVariantMap{{"title", qs(r.title)},
                            {"detail", qs(r.detail)},
                            {"note", qs(r.note)},
                            {"granted", r.granted},
                            {"symbol", qs(r.symbol)},
                            {"tint", tintName(r.tint)},
                            {"button", qs(r.button)}});
  }
  if (tick) ++tick_;
  if (!tick && rows == permissions_) return;
  permissions_ = std::move(rows);
  Q_EMIT permissionsChanged();
}

// Runs once per call and is started again from its own callback after the reading is done, so
// readings never pile up. The chain ends when the object is gone.
void SettingsModel::schedulePermissions() {
  permissionsTimer_ =
      base::Queue::main().after(kPermissionsRereadSeconds, [self = QPointer<SettingsModel>(this)] {
        if (!self) return;
        self->readPermissions(true);
        self->schedulePermissions();
      });
}

void SettingsModel::choose(const QString& key, int index) {
  (void)chooseSetting(settings_, key.toStdString(), index);
}

void SettingsModel::toggle(const QString& key, bool on) {
  const std::string k = key.toStdString();
  // These three keys are not stored in settings_, so they are handled by name; other keys go on to
  // toggleSetting().
  if (k == "loginItem") {
    services::LoginItem::set(on);
    // What the system actually did: a refused registration springs back.
    loginItem_ = services::LoginItem::enabled();
    // No subscription covers the login item, so nothing else would bring the value just read into
    // the sheet.
    refresh();
  } else if (k == "autoCheck") {
    if (app::Updater::configured()) updater_.autoCheck.set(on);
  } else if (k == "autoInstall") {
    // Needs the automatic check as well: while that is off, the call is ignored and autoInstall
    // keeps its value.
    if (app::Updater::configured() && updater_.autoCheck.get()) updater_.autoInstall.set(on);
  } else {
    (void)toggleSetting(settings_, k, on);
  }
}

void SettingsModel::checkForUpdates() {
  if (app::Updater::configured()) updater_.check();
}

QVariantMap SettingsModel::forgetQuestion(const QString& peerID) const {
  const std::string id = peerID.toStdString();
  // The id stands in for the name when the peer is no longer in the list, so the question can
  // still be asked.
  std::string name = id;
  for (const auto& p : peers_) {
    if (p.id == id) name = p.name;
  }
  const ForgetConfirmation q = forgetConfirmation(name);
  return {
      {"title", qs(q.title)}, {"detail", qs(q.detail)}, {"confirm", qs(q.confirm)}, {"cancel", qs(q.cancel)}};
}

void SettingsModel::forget(const QString& peerID) {
  // Unpaired first, so that the list read next no longer holds the peer.
  app_.unpair(peerID.toStdString());
  readPeers();
}

void SettingsModel::requestPermission(int row) {
  // Computed again because the maps given to the view leave out `request`; the row's position
  // links the two.
  const auto rows = permissionsList(permissionsData());
  // With three rows only 0 to 2 pass, and other values do nothing.
  if (row < 0 || row >= static_cast<int>(rows.size())) return;
  askFor(rows[static_cast<std::size_t>(row)].request, true);
}

}  // namespace orv::ui
