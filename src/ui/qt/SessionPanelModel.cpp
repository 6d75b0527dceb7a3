/*
 * Holds the content of one session's panel and carries the panel's actions to the application
 * state. The main window's refresh hands over a complete new content each time; update() splits it
 * into groups and signals only those that differ. The actions change nothing here: they call the
 * application with the fixed session id, and the outcome arrives with a later content.
 */
#include "ui/qt/SessionPanelModel.h"

#include "ui/LiveWindowData.h"

namespace orv::ui {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }
QString qs(const std::optional<std::string>& text) { return text ? qs(*text) : QString(); }

QVariantMap endMap(const EndContent& e) {
  return {{"title", qs(e.title)},
          {"symbol", qs(e.symbol)},
          {"name", qs(e.name)},
          {"modelName", qs(e.modelName)},
          {"address", qs(e.address)}};
}

QVariantMap levelMap(const LevelContent& l) {
  return {{"symbol", qs(l.symbol)}, {"value", l.value}, {"percent", qs(l.percent)}};
}

// Serves both maps and lists. The field is replaced before the signal, so a binding that reads the
// getter at once gets the new value.
template <class T>
void assign(SessionPanelModel* self, T& field, T value, void (SessionPanelModel::*signal)()) {
  if (field == value) return;
  field = std::move(value);
  Q_EMIT(self->*signal)();
}

}  // namespace

SessionPanelModel::SessionPanelModel(app::AppState& app, std::string sessionID, QObject* parent)
    : QObject(parent), app_(app), id_(std::move(sessionID)) {}

void SessionPanelModel::update(const SessionPanelContent& c) {
  // Stored before any signal, because isSource() reads it directly and fixPermission() takes its
  // rows from it.
  content_ = c;
  // isSource is in this map although it has its own property: that property is notified by
  // endsChanged, so a change of it has to make the map differ.
  assign(this, ends_,
         QVariantMap{{"mine", endMap(c.mine)},
                     {"peer", endMap(c.peer)},
                     {"live", c.flow.live},
                     {"reversed", c.flow.reversed},
                     {"isSource", c.isSource}},
         &SessionPanelModel::endsChanged);
  QVariantList chips;
  for (const auto& chip : c.chips) {
    chips.append(QVariantMap{{"symbol", qs(chip.chip.symbol)},
                             {"text", qs(chip.chip.text)},
                             {"tint", tintName(chip.chip.tint)},
                             {"tooltip", qs(chip.chip.tooltip)},
                             {"movesSound", chip.movesSound}});
  }
  assign(this, chips_, std::move(chips), &SessionPanelModel::chipsChanged);
  QVariantMap keyboard{{"shown", c.keyboard.has_value()}};
  // With no keyboard part the map holds only shown = false, so a view must test that before it
  // reads the other keys.
  if (c.keyboard) {
    QVariantList choices;
    for (const auto& choice : c.keyboard->choices)
      choices.append(QVariantMap{{"text", qs(choice.text)}, {"symbol", QString()}});
    keyboard["text"] = qs(c.keyboard->text);
    keyboard["tooltip"] = qs(c.keyboard->tooltip);
    keyboard["choices"] = choices;
    // The position in the choices: 0 while forwarding is on, 1 while it is off.
    keyboard["selected"] = c.keyboard->forwarding ? 0 : 1;
  }
  assign(this, keyboard_, std::move(keyboard), &SessionPanelModel::keyboardChanged);
  // Brightness and volume share one map, so a change of either notifies the bindings of both.
  QVariantMap remote{{"shown", c.remote.has_value()}};
  if (c.remote) {
    remote["title"] = qs(c.remote->title);
    remote["brightness"] = levelMap(c.remote->brightness);
    remote["volume"] = levelMap(c.remote->volume);
  }
  assign(this, remote_, std::move(remote), &SessionPanelModel::remoteChanged);
  QVariantList rows;
  // The order is kept because the view names a row by its position. The row's fix is not put into
  // the map; fixPermission() finds it in content_.
  for (const auto& r : c.connection.hint.rows) {
    rows.append(QVariantMap{{"ok", r.ok},
                            {"symbol", qs(r.symbol)},
                            {"tint", tintName(r.tint)},
                            {"text", qs(r.text)},
                            {"button", qs(r.button)}});
  }
  assign(this, connection_,
         QVariantMap{{"title", qs(c.connection.title)},
                     {"rows", rows},
                     {"shortcutNote", qs(c.connection.hint.shortcutNote)},
                     {"disconnect", qs(c.connection.disconnect)},
                     {"disconnectSymbol", qs(c.connection.disconnectSymbol)}},
         &SessionPanelModel::connectionChanged);
}

void SessionPanelModel::setForwarding(bool on) { app_.setForwarding(id_, on); }

// QML numbers are doubles, while the level is passed on as a float.
void SessionPanelModel::setBrightness(double level) {
  app_.setRemoteBrightness(id_, static_cast<float>(level));
}

void SessionPanelModel::setVolume(double level) { app_.setRemoteVolume(id_, static_cast<float>(level)); }

void SessionPanelModel::makeAudioDisplay() { app_.makeAudioDisplay(id_); }

void SessionPanelModel::disconnectSession() { app_.disconnect(id_); }

void SessionPanelModel::fixPermission(int row) {
  // Uses the content last given to update(), the one the rows were built from, so the index means
  // the row that was shown.
  const auto& rows = content_.connection.hint.rows;
  // With two rows only 0 and 1 pass; a negative or outdated index does nothing.
  if (row < 0 || row >= static_cast<int>(rows.size())) return;
  askFor(rows[static_cast<std::size_t>(row)].fix, false);
}

}  // namespace orv::ui
