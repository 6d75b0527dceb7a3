/*
 * Carries out a clicked menu entry by switching on its action and calling the application state,
 * the updater or one of the handlers. An entry about showing or sending a screen turns its peer id
 * into a peer at that moment, so a click on a peer that has since gone does nothing.
 */
#include "ui/StatusMenuCommands.h"

namespace orv::ui {

StatusMenuCommands::StatusMenuCommands(app::AppState& app, app::Updater& updater, StatusMenuHandlers handlers)
    : app_(app), updater_(updater), handlers_(std::move(handlers)) {}

void StatusMenuCommands::perform(MenuAction action, const std::optional<std::string>& peerID) const {
  // Drops the click silently unless the entry has an id, the handler is set and the peer is still
  // found.
  auto withPeer = [&](const std::function<void(const link::DiscoveredPeer&)>& road) {
    if (!peerID || !road) return;
    if (auto peer = peerWithID(app_, *peerID)) road(*peer);
  };
  switch (action) {
    case MenuAction::none:
      return;
    case MenuAction::toggleControl:
      if (auto s = app_.displaySession()) app_.setForwarding(s->id(), !s->forwarding);
      return;
    case MenuAction::update:
      updater_.check();
      return;
    case MenuAction::disconnectAll:
      // No id stands for every session; disconnectOne passes one.
      app_.disconnect(std::nullopt);
      return;
    case MenuAction::disconnectOne:
      if (peerID) app_.disconnect(*peerID);
      return;
    case MenuAction::showHere:
      withPeer(handlers_.peers.showHere);
      return;
    case MenuAction::sendScreen:
      withPeer(handlers_.peers.sendScreen);
      return;
    case MenuAction::openWindow:
      if (handlers_.openWindow) handlers_.openWindow();
      return;
    case MenuAction::quit:
      if (handlers_.quit) handlers_.quit();
      return;
  }
}

}  // namespace orv::ui
