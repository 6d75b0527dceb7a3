#pragma once
// The main window's adapter: what MainView and the nearby section show, computed by the
// view functions (ui/MainWindowContent.h, ui/NearbyContent.h) from the application state,
// the settings and the updater, and one call into them for every action of the views.
//
// Each group of texts and states is one property whose value is a map (header, page,
// arrangement, footer, nearby, commands); the nearby cards and the sending sessions are
// keyed list models. After any change of the observed objects the adapter computes
// everything again on the next turn of the main queue, when the change has been stored
// (settings tell their subscribers before they store, and a language change reaches the
// translator only after that), and emits the signal of each group that differs. So a
// language change re-translates every text, and `language` tells the page to rebuild.
//
// Thread: the main queue, which is Qt's event loop in the program.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Updater.h"
#include "base/Signal.h"
#include "link/DiscoveredPeer.h"
#include "link/Trust.h"
#include "model/AppSettings.h"
#include "ui/PeerActions.h"
#include "ui/qt/KeyedListModel.h"
#include "ui/qt/SessionPanelModel.h"
#include "ui/qt/SettingsModel.h"

namespace orv::ui {

class MainWindowModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the program for its window")
  Q_PROPERTY(QVariantMap header READ header NOTIFY headerChanged)
  Q_PROPERTY(QVariantMap page READ page NOTIFY pageChanged)
  Q_PROPERTY(QVariantMap arrangement READ arrangement NOTIFY arrangementChanged)
  Q_PROPERTY(QVariantMap footer READ footer NOTIFY footerChanged)
  Q_PROPERTY(QVariantMap nearby READ nearby NOTIFY nearbyChanged)
  Q_PROPERTY(QVariantMap commands READ commands NOTIFY commandsChanged)
  // The language setting's raw value: the page's identity.
  Q_PROPERTY(QString language READ language NOTIFY languageChanged)
  // One row per card of the grid, roles: peerId, name, modelLine, symbol, connecting,
  // chips, buttons, note.
  Q_PROPERTY(orv::ui::KeyedListModel* peers READ peers CONSTANT)
  // One row per sending session in start order, roles: sessionId, peerName,
  // peerShortType, audio, forwarding.
  Q_PROPERTY(orv::ui::KeyedListModel* sourceSessions READ sourceSessions CONSTANT)

 public:
  // What the cards' buttons call with their peer.
  using PeerActions = ui::PeerActions;

  MainWindowModel(app::AppState& app, model::AppSettings& settings, app::Updater& updater, link::Trust& trust,
                  PeerActions actions, QObject* parent = nullptr);
  ~MainWindowModel() override;

  QVariantMap header() const { return header_; }
  QVariantMap page() const { return page_; }
  QVariantMap arrangement() const { return arrangement_; }
  QVariantMap footer() const { return footer_; }
  QVariantMap nearby() const { return nearby_; }
  QVariantMap commands() const { return commands_; }
  QString language() const { return language_; }
  KeyedListModel* peers() const { return peers_; }
  KeyedListModel* sourceSessions() const { return sourceSessions_; }

  // The views' actions, one call each.
  Q_INVOKABLE void setVisibleAsDisplay(bool on);
  Q_INVOKABLE void setAudioRoute(int index);
  Q_INVOKABLE void setArrangement(int index);
  Q_INVOKABLE void setAutoReconnect(bool on);
  Q_INVOKABLE void setForwarding(const QString& sessionID, bool on);
  Q_INVOKABLE void closeMessage();
  Q_INVOKABLE void checkForUpdates();
  Q_INVOKABLE void showHere(const QString& peerID);
  Q_INVOKABLE void sendScreen(const QString& peerID);
  Q_INVOKABLE void quit();
  Q_INVOKABLE int gridColumns(double width) const;
  // The panel of a running session: the same object for as long as the session runs;
  // nothing for a session that is not there.
  Q_INVOKABLE orv::ui::SessionPanelModel* panel(const QString& sessionID) const;
  // A new adapter for a settings sheet, owned by (and gone with) `view`.
  Q_INVOKABLE orv::ui::SettingsModel* settingsFor(QObject* view);

  // Computes everything now (the posted refresh does the same).
  void refresh();

 Q_SIGNALS:
  void headerChanged();
  void pageChanged();
  void arrangementChanged();
  void footerChanged();
  void nearbyChanged();
  void commandsChanged();
  void languageChanged();

 private:
  void scheduleRefresh();
  SessionPanelModel* newPanel(const std::string& sessionID);

  app::AppState& app_;
  model::AppSettings& settings_;
  app::Updater& updater_;
  link::Trust& trust_;
  const PeerActions actions_;
  std::map<std::string, SessionPanelModel*> panels_;  // children, by session id
  KeyedListModel* peers_;
  KeyedListModel* sourceSessions_;
  QVariantMap header_, page_, arrangement_, footer_, nearby_, commands_;
  QString language_;
  bool refreshPosted_ = false;
  std::vector<base::Subscription> subscriptions_;
};

}  // namespace orv::ui
