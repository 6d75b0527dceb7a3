#pragma once
// The program's item in the desktop's tray (the notification area, through QSystemTrayIcon):
// a symbol that shows whether and how this computer is connected, a tooltip naming the
// connected computers, and a menu that is built again from the application state every time
// it opens (ui/StatusMenuContent.h), by a right click as well as a left one. The entries'
// clicks go to StatusMenuCommands, which reads the state again.
//
//   made (no item) --start()--> follows showMenuBarIcon: on, the item is made with a new
//   menu and the icon of the current sessions; off, it is removed. The icon follows the
//   sessions, and the desktop's palette (its panels' tone).
//
// A desktop without a tray is told of in the log once; the item is kept, and Qt shows it as
// soon as a tray appears. The main window stays reachable meanwhile: a second start of the
// program shows it.
//
// Thread: the Qt main thread, with a QApplication made (the menu is a widget). The
// subscriptions only post to the main queue; what they post does nothing once the object
// is gone.

#include <QObject>

#include <memory>
#include <vector>

#include "app/AppState.h"
#include "app/Updater.h"
#include "base/Signal.h"
#include "model/AppSettings.h"
#include "ui/StatusMenuCommands.h"
#include "ui/StatusMenuContent.h"

// Qt Widgets stays out of this header: its users need not link it (and Qt Test, which
// changes with it, stays as they have it).
class QMenu;
class QSystemTrayIcon;

namespace orv::ui {

class StatusMenu : public QObject {
  Q_OBJECT

 public:
  StatusMenu(app::AppState& app, model::AppSettings& settings, app::Updater& updater,
             StatusMenuHandlers handlers, QObject* parent = nullptr);
  ~StatusMenu() override;

  // Once, at the normal start.
  void start();

  // The item while it exists, and its menu (for tests).
  QSystemTrayIcon* item() const { return item_; }
  QMenu* menu() const { return menu_; }
  // What the item shows now.
  const StatusIconContent& icon() const { return icon_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showItem(bool on);
  void updateIcon(const std::vector<app::SessionInfo>& sessions);
  void paintIcon();
  void rebuild();

  app::AppState& app_;
  model::AppSettings& settings_;
  app::Updater& updater_;
  const StatusMenuCommands commands_;
  QSystemTrayIcon* item_ = nullptr;
  QMenu* menu_ = nullptr;  // the item's, made and let go with it
  StatusIconContent icon_;
  bool toldNoTray_ = false;
  std::vector<base::Subscription> bag_;
};

}  // namespace orv::ui
