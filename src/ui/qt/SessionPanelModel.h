#pragma once
// The adapter of one session's panel (SessionView.qml): what the view logic
// (ui/SessionContent.h) decides for the session, as maps, and one call into the
// application state for every action of the panel. The main window's adapter makes one per
// running session, keeps it while the session runs (so a panel and the slider being dragged
// in it keep their objects while statistics come in) and gives it each new content.
//
// Each group is one property and changes only when its content does: new statistics
// change `chips` and `flow`, never `remote`, so a slider is not touched by them.
//
// Thread: the Qt main thread.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <string>

#include "app/AppState.h"
#include "ui/SessionContent.h"

namespace orv::ui {

class SessionPanelModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the main window's adapter for each session")
  Q_PROPERTY(QString sessionId READ sessionId CONSTANT)
  Q_PROPERTY(bool isSource READ isSource NOTIFY endsChanged)
  // mine and peer ({title, symbol, name, modelName, address}), live, reversed.
  Q_PROPERTY(QVariantMap ends READ ends NOTIFY endsChanged)
  // Each {symbol, text, tint, tooltip, movesSound}.
  Q_PROPERTY(QVariantList chips READ chips NOTIFY chipsChanged)
  // shown; text, tooltip, choices, selected (0: this computer's keyboard goes there).
  Q_PROPERTY(QVariantMap keyboard READ keyboard NOTIFY keyboardChanged)
  // shown; title, brightness and volume ({symbol, value, percent}).
  Q_PROPERTY(QVariantMap remote READ remote NOTIFY remoteChanged)
  // title, rows ({ok, symbol, tint, text, button}), shortcutNote, disconnect, disconnectSymbol.
  Q_PROPERTY(QVariantMap connection READ connection NOTIFY connectionChanged)

 public:
  SessionPanelModel(app::AppState& app, std::string sessionID, QObject* parent = nullptr);

  QString sessionId() const { return QString::fromStdString(id_); }
  bool isSource() const { return content_.isSource; }
  QVariantMap ends() const { return ends_; }
  QVariantList chips() const { return chips_; }
  QVariantMap keyboard() const { return keyboard_; }
  QVariantMap remote() const { return remote_; }
  QVariantMap connection() const { return connection_; }

  void update(const SessionPanelContent& content);

  // The panel's actions, one call each.
  Q_INVOKABLE void setForwarding(bool on);
  Q_INVOKABLE void setBrightness(double level);
  Q_INVOKABLE void setVolume(double level);
  Q_INVOKABLE void makeAudioDisplay();
  Q_INVOKABLE void disconnectSession();
  // The button of the permission row at `row`.
  Q_INVOKABLE void fixPermission(int row);

 Q_SIGNALS:
  void endsChanged();
  void chipsChanged();
  void keyboardChanged();
  void remoteChanged();
  void connectionChanged();

 private:
  app::AppState& app_;
  const std::string id_;
  SessionPanelContent content_;
  QVariantMap ends_, keyboard_, remote_, connection_;
  QVariantList chips_;
};

}  // namespace orv::ui
