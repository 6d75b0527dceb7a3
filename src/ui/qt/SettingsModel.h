#pragma once
// The adapter of one settings sheet (SettingsView.qml) with its two lists: what the view
// logic (ui/SettingsContent.h) decides from the settings, the updater, the login item, the
// trust store and the permissions, and the writes of every control. The main window's
// adapter makes one for each sheet as a child of the sheet's view, so it goes with the
// view, and with it everything it listens to.
//
// It listens to the settings and the updater (redrawing on the next turn of the main queue,
// as the main window does), to the trust store's change callback, which it installs and
// removes again when it goes (a change after the sheet closed reaches nothing), and to a
// timer that reads the permissions again every kPermissionsRereadSeconds. The login item is
// read at construction and after each change of its switch only.
//
// Thread: the Qt main thread, which is the main queue.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <vector>

#include "app/AppState.h"
#include "app/Updater.h"
#include "base/Signal.h"
#include "base/Timer.h"
#include "link/Trust.h"
#include "model/AppSettings.h"
#include "ui/SettingsContent.h"

namespace orv::ui {

class SettingsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the main window's adapter for each settings sheet")
  // title, done, sections ({title, symbol, caption, rows}), update ({version, status,
  // statusTint, button, buttonEnabled}). A row: {kind, key, label, choices ({text,
  // enabled}), selected, on, enabled}.
  Q_PROPERTY(QVariantMap sheet READ sheet NOTIFY sheetChanged)
  // empty (text, or "" with paired computers), rows ({id, symbol, name, button}).
  Q_PROPERTY(QVariantMap pairedMacs READ pairedMacs NOTIFY pairedMacsChanged)
  // Each {title, detail, note, granted, symbol, tint, button}.
  Q_PROPERTY(QVariantList permissions READ permissions NOTIFY permissionsChanged)
  // How often the permissions were read again: the rows' identity.
  Q_PROPERTY(int tick READ tick NOTIFY permissionsChanged)

 public:
  SettingsModel(app::AppState& app, model::AppSettings& settings, app::Updater& updater, link::Trust& trust,
                QObject* parent = nullptr);
  ~SettingsModel() override;

  QVariantMap sheet() const { return sheet_; }
  QVariantMap pairedMacs() const { return pairedMacs_; }
  QVariantList permissions() const { return permissions_; }
  int tick() const { return tick_; }

  Q_INVOKABLE void choose(const QString& key, int index);
  Q_INVOKABLE void toggle(const QString& key, bool on);
  Q_INVOKABLE void checkForUpdates();
  // The texts of the question before a pairing is removed.
  Q_INVOKABLE QVariantMap forgetQuestion(const QString& peerID) const;
  // Removes the pairing (after the question was answered).
  Q_INVOKABLE void forget(const QString& peerID);
  // The button of the permission row at `row`: asks for it, then opens the system's page.
  Q_INVOKABLE void requestPermission(int row);

  // Computes the sheet now (the posted refresh does the same).
  void refresh();

 Q_SIGNALS:
  void sheetChanged();
  void pairedMacsChanged();
  void permissionsChanged();

 private:
  void scheduleRefresh();
  void readPeers();
  // Emits when the rows differ, and always for a tick of the timer.
  void readPermissions(bool tick);
  void schedulePermissions();

  app::AppState& app_;
  model::AppSettings& settings_;
  app::Updater& updater_;
  link::Trust& trust_;
  bool loginItem_;
  std::vector<link::TrustedPeer> peers_;
  QVariantMap sheet_, pairedMacs_;
  QVariantList permissions_;
  int tick_ = 0;
  bool refreshPosted_ = false;
  std::vector<base::Subscription> subscriptions_;
  base::Timer permissionsTimer_;
};

}  // namespace orv::ui
