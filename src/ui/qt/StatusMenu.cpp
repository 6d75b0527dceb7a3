/*
 * Keeps a tray item in step with a setting and with the session list. Subscriptions made in
 * start() post to the main queue, where showItem() creates or removes the item with its menu and
 * updateIcon() derives symbol and tooltip from the sessions. The last content stays in icon_, so a
 * palette change can repaint without asking for the sessions again. The menu is filled just before
 * it shows, and its clicks are handed to commands_. Since the item and the menu may be absent, the
 * methods that use them check for null first.
 */
#include "ui/qt/StatusMenu.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include "base/Queue.h"
#include "services/Log.h"
#include "ui/LiveWindowData.h"
#include "ui/qt/StatusIcons.h"

namespace orv::ui {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A menu title shows an ampersand as it stands (a single one would mark a mnemonic).
QString menuTitle(const std::string& text) { return qs(text).replace('&', "&&"); }

}  // namespace

StatusMenu::StatusMenu(app::AppState& app, model::AppSettings& settings, app::Updater& updater,
                       StatusMenuHandlers handlers, QObject* parent)
    : QObject(parent),
      app_(app),
      settings_(settings),
      updater_(updater),
      commands_(app, updater, std::move(handlers)) {}

StatusMenu::~StatusMenu() {
  // Subscriptions end first, so no callback meets a half-destroyed object. The menu has no parent
  // and must be deleted here, after the item that refers to it.
  bag_.clear();
  if (qApp != nullptr) qApp->removeEventFilter(this);
  delete item_;
  delete menu_;
}

void StatusMenu::start() {
  // A second call changes nothing; otherwise each change would be handled twice.
  if (!bag_.empty()) return;
  bag_.push_back(settings_.showMenuBarIcon.subscribe([this](const bool& on) {
    // The value is copied into the posted function because the reference is not meant to outlive
    // the callback. QPointer turns null when this object dies before the post runs.
    base::Queue::main().async([self = QPointer<StatusMenu>(this), on] {
      if (self) self->showItem(on);
    });
  }));
  bag_.push_back(app_.sessions.subscribe([this](const std::vector<app::SessionInfo>& sessions) {
    base::Queue::main().async([self = QPointer<StatusMenu>(this), sessions] {
      if (self) self->updateIcon(sessions);
    });
  }));
  // The panels follow the desktop's theme: a palette change repaints the symbol.
  qApp->installEventFilter(this);
}

void StatusMenu::showItem(bool on) {
  if (on && item_ == nullptr) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
      if (!toldNoTray_) {
        toldNoTray_ = true;
        services::Log::info(
            "Menüleiste: dieser Desktop hat keinen Infobereich; das Symbol erscheint, sobald es einen gibt. "
            "Das Fenster zeigt ein erneuter Start von Orvelline.");
      }
    }
    item_ = new QSystemTrayIcon(this);
    menu_ = new QMenu();
    connect(menu_, &QMenu::aboutToShow, this, [this] { rebuild(); });
    item_->setContextMenu(menu_);
    // A left click opens the same menu (a right click opens it by itself); so does a second
    // click soon after the first, which Qt reports as a double click.
    connect(item_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      const bool click = reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick;
      if (click && menu_ != nullptr && !menu_->isVisible()) menu_->popup(QCursor::pos());
    });
    // Session changes that came while there was no item were dropped by updateIcon(), so a new
    // item takes the current list.
    updateIcon(app_.sessions.get());
    item_->show();
  } else if (!on && item_ != nullptr) {
    item_->hide();
    delete item_;
    item_ = nullptr;
    // Later: the menu may be the one whose entry is being handled.
    menu_->deleteLater();
    menu_ = nullptr;
  }
}

void StatusMenu::updateIcon(const std::vector<app::SessionInfo>& sessions) {
  if (item_ == nullptr) return;
  std::vector<SessionData> data;
  for (const auto& s : sessions) data.push_back(sessionData(s));
  icon_ = statusIcon(data);
  paintIcon();
  item_->setToolTip(qs(icon_.tooltip));
}

void StatusMenu::paintIcon() {
  if (item_ == nullptr) return;
  item_->setIcon(statusIconImage(qs(icon_.symbol), panelTone()));
}

bool StatusMenu::eventFilter(QObject* watched, QEvent* event) {
  // A filter on the application object sees the events of other objects too, hence the check of
  // `watched`. The event is passed on, not consumed.
  if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) paintIcon();
  return QObject::eventFilter(watched, event);
}

void StatusMenu::rebuild() {
  if (menu_ == nullptr) return;
  // Clearing deletes the old actions that the menu owns, and their connections with them.
  menu_->clear();
  for (const MenuEntry& entry : statusMenu(windowData(app_, settings_, updater_))) {
    if (entry.separator) {
      menu_->addSeparator();
      continue;
    }
    QAction* action = menu_->addAction(menuTitle(entry.title));
    // An entry without an action stays grey even if it is marked as enabled.
    action->setEnabled(entry.enabled && entry.action != MenuAction::none);
    action->setData(QString::fromUtf8(menuActionName(entry.action)));
    if (!entry.shortcut.empty()) {
      action->setShortcut(QKeySequence::fromString(qs(entry.shortcut), QKeySequence::PortableText));
      action->setShortcutVisibleInContextMenu(true);
    }
    // Action and peer are captured by value, since `entry` is gone by the time of the click.
    connect(action, &QAction::triggered, this,
            [this, what = entry.action, peer = entry.peerID] { commands_.perform(what, peer); });
  }
}

}  // namespace orv::ui
