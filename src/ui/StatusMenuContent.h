#pragma once
// What the menu-bar item shows: its symbol and tooltip for the running sessions, and the
// entries of its menu, rebuilt from one WindowData every time the menu opens. The menu is
// not refreshed while it stays open, so an entry names its peer by id only and the click
// looks the peer up again (StatusMenuCommands.h).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/WindowData.h"

namespace orv::ui {

enum class MenuAction {
  none,           // a label: disabled
  toggleControl,  // the displaying session's keyboard and mouse go the other way
  update,         // the updater's check
  disconnectAll,  // every session ends
  disconnectOne,  // the sending session with `peerID` ends
  showHere,       // the peer `peerID` shows its screen here
  sendScreen,     // this computer's screen goes to the peer `peerID`
  openWindow,     // the main window comes to the front
  quit,
};

// The raw value of an action ("toggleControl", "showHere", ...).
const char* menuActionName(MenuAction action);

struct MenuEntry {
  std::string title;  // translated; empty for a separator
  MenuAction action = MenuAction::none;
  std::optional<std::string> peerID;
  bool enabled = false;
  bool separator = false;
  // The key combination shown beside the title, in Qt's portable form; empty: none. Only a
  // hint: the input capture recognises the combination itself.
  std::string shortcut;
  bool operator==(const MenuEntry&) const = default;
};

// Control+Option+Command+Return of the input capture; Command is the Super key, which Qt
// calls Meta.
inline constexpr std::string_view kToggleShortcut = "Ctrl+Alt+Meta+Return";

// The entries from top to bottom.
std::vector<MenuEntry> statusMenu(const WindowData& w);

// The three symbols of the item (names of Symbols.h).
inline constexpr std::string_view kIdleSymbol = "rectangle.on.rectangle";
inline constexpr std::string_view kConnectedSymbol = "rectangle.on.rectangle.angled";
inline constexpr std::string_view kControlHereSymbol = "rectangle.on.rectangle.slash";

struct StatusIconContent {
  std::string symbol;
  std::string tooltip;
  // The description of the symbol for assistive technology: the product name.
  std::string description = "Orvelline";
  bool operator==(const StatusIconContent&) const = default;
};

// The symbol and tooltip for these sessions (in start order): the first session decides
// the symbol, the tooltip names every peer.
StatusIconContent statusIcon(const std::vector<SessionData>& sessions);

}  // namespace orv::ui
