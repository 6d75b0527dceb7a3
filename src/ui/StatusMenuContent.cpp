/*
 * Computes the menu and the icon of the status item as plain values from a snapshot, without
 * touching live objects. statusMenu() picks the upper part by whether a displaying session exists
 * and then appends the entries common to both cases. The order of the push_back calls is the order
 * on screen.
 */
#include "ui/StatusMenuContent.h"

#include "services/Loc.h"

namespace orv::ui {

using services::L;

const char* menuActionName(MenuAction action) {
  switch (action) {
    case MenuAction::none:
      return "none";
    case MenuAction::toggleControl:
      return "toggleControl";
    case MenuAction::update:
      return "update";
    case MenuAction::disconnectAll:
      return "disconnectAll";
    case MenuAction::disconnectOne:
      return "disconnectOne";
    case MenuAction::showHere:
      return "showHere";
    case MenuAction::sendScreen:
      return "sendScreen";
    case MenuAction::openWindow:
      return "openWindow";
    case MenuAction::quit:
      return "quit";
  }
  return "none";
}

namespace {

MenuEntry label(std::string title) {
  return MenuEntry{std::move(title), MenuAction::none, {}, false, false, {}};
}

MenuEntry command(std::string title, MenuAction action, std::optional<std::string> peerID = {},
                  bool enabled = true) {
  return MenuEntry{std::move(title), action, std::move(peerID), enabled, false, {}};
}

MenuEntry separator() { return MenuEntry{{}, MenuAction::none, {}, false, true, {}}; }

// While a peer's screen is shown here, no nearby peers are offered; the part holds only the switch
// and the way out.
void displayingEntries(const SessionData& s, const WindowData& w, std::vector<MenuEntry>& out) {
  out.push_back(label(L("Verbunden mit %@", s.peerName)));
  // While forwarding, the keyboard works over there: the switch leads back to this computer.
  const std::string target = s.forwarding ? std::string(model::title(w.me.kind)) : s.peerShortType;
  MenuEntry toggle = command(L("Zum %@ wechseln", target), MenuAction::toggleControl);
  toggle.shortcut = std::string(kToggleShortcut);
  out.push_back(std::move(toggle));
  out.push_back(separator());
  out.push_back(command(L("Trennen"), MenuAction::disconnectAll));
}

void sendingAndNearbyEntries(const WindowData& w, std::vector<MenuEntry>& out) {
  const auto sources = w.sourceSessions();
  for (const SessionData* s : sources) {
    out.push_back(command(L("%@ trennen", s->peerName), MenuAction::disconnectOne, s->id));
  }
  // With a single sending session its own entry already ends everything, so the collective one
  // starts at two.
  if (sources.size() >= 2) out.push_back(command(L("Alle trennen"), MenuAction::disconnectAll));
  const bool hasSources = !sources.empty();
  if (hasSources) out.push_back(separator());
  // During a connection attempt no peer can be picked: the return skips the nearby list, while
  // statusMenu() still adds the common entries.
  if (w.connectingPeerID) {
    out.push_back(label(L("Verbinde …")));
    return;
  }
  bool anyNearby = false;
  for (const auto& p : w.peers) {
    if (w.isConnected(p.id)) continue;
    anyNearby = true;
    // Offered only while this computer sends to nobody. A busy peer keeps its entry, but disabled,
    // so the menu shows that it exists.
    if (p.remoteStart && !hasSources) {
      out.push_back(
          command(L("%@ hier zeigen", p.name), MenuAction::showHere, p.id, !p.busy && w.canShowHere));
    }
    // Independent of the entry above: a peer with both flags gets two entries. One with neither
    // gets none, yet still counts as nearby and so suppresses the label at the end.
    if (p.displayAvailable) {
      out.push_back(command(
          hasSources ? L("%@ als weiteren Bildschirm nutzen", p.name) : L("Diesen Mac auf %@ zeigen", p.name),
          MenuAction::sendScreen, p.id, p.canReceive() && w.canAddDisplay));
    }
  }
  if (!anyNearby && !hasSources) out.push_back(label(L("Kein anderer Mac gefunden")));
}

}  // namespace

std::vector<MenuEntry> statusMenu(const WindowData& w) {
  std::vector<MenuEntry> out;
  if (const SessionData* s = w.displaySession()) {
    displayingEntries(*s, w, out);
  } else {
    sendingAndNearbyEntries(w, out);
  }
  out.push_back(separator());
  if (w.availableVersion) {
    out.push_back(command(L("Auf Version %@ aktualisieren …", *w.availableVersion), MenuAction::update));
  }
  out.push_back(command(L("Orvelline öffnen"), MenuAction::openWindow));
  out.push_back(command(L("Beenden"), MenuAction::quit));
  return out;
}

StatusIconContent statusIcon(const std::vector<SessionData>& sessions) {
  StatusIconContent icon;
  if (sessions.empty()) {
    icon.symbol = std::string(kIdleSymbol);
    icon.tooltip = "Orvelline";
    return icon;
  }
  const SessionData& first = sessions.front();
  // Only the first session counts. If it is a displaying one with forwarding off, the slashed
  // symbol appears; if a sending session started before it, the connected symbol stays.
  icon.symbol = std::string(first.role == SessionRole::display && !first.forwarding ? kControlHereSymbol
                                                                                    : kConnectedSymbol);
  std::string names;
  for (const auto& s : sessions) {
    // The separator goes before every name but the first, so peers A and B give "A, B".
    if (!names.empty()) names += ", ";
    names += s.peerName;
  }
  icon.tooltip = L("Orvelline – verbunden mit %@", names);
  return icon;
}

}  // namespace orv::ui
