#pragma once
// What one session's panel shows: both ends with the line between them, the status chips,
// on the sending side the keyboard row and the card with the receiver's levels, and for
// both roles the permission hints and the disconnect button. Decided from one SessionData
// and the WindowData around it; texts are translated at the call.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "ui/Content.h"
#include "ui/MainWindowContent.h"
#include "ui/WindowData.h"

namespace orv::ui {

// One end of the connection.
struct EndContent {
  std::string title;  // upper-cased after translation: "SENDET", "ZEIGT AN"
  std::string symbol;
  std::string name;       // shown as it stands, at most two lines
  std::string modelName;  // shown as it stands, at most two lines
  std::optional<std::string> address;
  bool operator==(const EndContent&) const = default;
};

struct FlowLineContent {
  bool live = false;      // the dots move (the picture comes)
  bool reversed = false;  // the dots run from right to left
  bool operator==(const FlowLineContent&) const = default;
};

// A chip of the chips row; the audio chip of a receiver without the sound is a button that
// moves the sound there.
struct SessionChip {
  ChipContent chip;
  bool movesSound = false;
  bool operator==(const SessionChip&) const = default;
};

struct KeyboardRowContent {
  std::string text;
  std::string tooltip;
  // Choice 0, "Diesen Mac", stands for forwarding on; choice 1, the peer's short type, off.
  std::array<Choice, 2> choices;
  bool forwarding = true;
  bool operator==(const KeyboardRowContent&) const = default;
};

struct LevelContent {
  std::string symbol;
  double value = 0;  // 0 to 1
  std::string percent;
  bool operator==(const LevelContent&) const = default;
};

struct RemoteCardContent {
  std::string title;
  LevelContent brightness;
  LevelContent volume;
  bool operator==(const RemoteCardContent&) const = default;
};

struct PermissionRowContent {
  bool ok = false;
  std::string symbol;
  Tint tint = Tint::secondary;
  std::string text;
  std::optional<std::string> button;           // only while missing
  Permission fix = Permission::accessibility;  // its button opens the page (asks only for accessibility)
  bool operator==(const PermissionRowContent&) const = default;
};

struct PermissionHintContent {
  std::vector<PermissionRowContent> rows;
  std::optional<std::string> shortcutNote;  // the displaying side's hint
  bool operator==(const PermissionHintContent&) const = default;
};

struct ConnectionCardContent {
  std::string title;
  PermissionHintContent hint;
  std::string disconnect;
  std::string disconnectSymbol;
  bool operator==(const ConnectionCardContent&) const = default;
};

struct SessionPanelContent {
  std::string id;
  bool isSource = true;
  EndContent mine;
  EndContent peer;
  FlowLineContent flow;
  std::vector<SessionChip> chips;
  std::optional<KeyboardRowContent> keyboard;  // sending side only
  std::optional<RemoteCardContent> remote;     // sending side only
  ConnectionCardContent connection;
  bool operator==(const SessionPanelContent&) const = default;
};

// A latency shows in the theme's live colour below this, orange from it on.
inline constexpr double kGoodLatencyMs = 50;

SessionPanelContent sessionPanel(const SessionData& s, const WindowData& w);
std::vector<SessionChip> sessionChips(const SessionData& s, const WindowData& w);
PermissionHintContent permissionHint(bool isSource, const PermissionsData& p);
// A level as its row shows it: the nearest whole percent, a blank and "%" ("70 %"; 0.005
// gives "1 %", also as a float).
std::string levelPercent(double value);
// The page text of a permission: where the system grants it to every program, that is
// said; where it cannot be had, what is missing. Empty where the system asks one by one.
std::optional<std::string> permissionBasisNote(const PermissionsData& p);

}  // namespace orv::ui
