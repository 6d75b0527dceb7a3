#pragma once
// The menu-bar menu's entries at their click: each reads the application state again (the
// displaying session, the peer by its id), since the menu was built when it opened, and
// leaves anything that changed in between to the state's own guards.
//
// Thread: the main queue.

#include <functional>
#include <optional>
#include <string>

#include "app/AppState.h"
#include "app/Updater.h"
#include "ui/PeerActions.h"
#include "ui/StatusMenuContent.h"

namespace orv::ui {

struct StatusMenuHandlers {
  PeerActions peers;
  std::function<void()> openWindow;  // brings the main window to the front
  std::function<void()> quit;        // the program's normal end
};

class StatusMenuCommands {
 public:
  StatusMenuCommands(app::AppState& app, app::Updater& updater, StatusMenuHandlers handlers);

  // What the entry with this action and peer does now; nothing for a label or a separator.
  void perform(MenuAction action, const std::optional<std::string>& peerID) const;

 private:
  app::AppState& app_;
  app::Updater& updater_;
  const StatusMenuHandlers handlers_;
};

}  // namespace orv::ui
