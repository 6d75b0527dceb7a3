#pragma once
// What the main window shows outside the nearby section: the header, the banners, which
// parts the page holds, the auto-reconnect row, the arrangement picker and the footer.
// Each function reads one WindowData and translates its texts with L() at the call, so a
// call after a language change gives the texts of the new language.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "model/SettingsTypes.h"
#include "ui/WindowData.h"

namespace orv::ui {

struct HeaderContent {
  std::string productName;  // "Orvelline", never translated
  bool visible = true;      // the switch that offers this computer as a display
  std::string visibilityLabel;
  std::string visibilityTooltip;
  std::string settingsTooltip;
  bool operator==(const HeaderContent&) const = default;
};

struct UpdateBannerContent {
  std::string title;
  std::optional<std::string> detail;  // only while a session runs
  std::string button;
  bool operator==(const UpdateBannerContent&) const = default;
};

struct AutoReconnectContent {
  std::string title;
  std::string detail;
  bool on = false;
  bool operator==(const AutoReconnectContent&) const = default;
};

// The page from top to bottom; each part is there only when its condition holds.
struct PageContent {
  std::optional<UpdateBannerContent> updateBanner;
  std::optional<std::string> message;  // shown as it stands
  // With a displaying session the page shows only its panel ...
  std::optional<std::string> displaySessionID;
  // ... else the arrangement picker, one panel per sending session and the nearby section.
  bool arrangementPicker = false;
  std::vector<std::string> sourceSessionIDs;
  bool nearby = false;
  std::optional<AutoReconnectContent> autoReconnect;
  bool operator==(const PageContent&) const = default;
};

struct Choice {
  std::string text;
  std::string symbol;  // empty: text only
  bool operator==(const Choice&) const = default;
};

struct ArrangementContent {
  std::string symbol;
  std::string label;
  std::string tooltip;
  // Mirror, extended, main, in this order.
  std::array<Choice, 3> choices;
  int selected = 0;
  bool operator==(const ArrangementContent&) const = default;
};

struct KeyboardGroupContent {
  std::string sessionID;  // the displaying session the choice is for
  std::string label;
  std::string tooltip;
  // Choice 0 stands for forwarding on (the peer's short type), choice 1 for off.
  std::array<Choice, 2> choices;
  bool forwarding = true;
  bool operator==(const KeyboardGroupContent&) const = default;
};

struct FooterContent {
  std::string soundLabel;
  std::string soundTooltip;
  // This computer, the other one, both: the order of model::AudioRoute.
  std::array<Choice, 3> soundChoices;
  int soundSelected = 0;
  std::optional<KeyboardGroupContent> keyboard;  // only while this computer shows another
  bool operator==(const FooterContent&) const = default;
};

HeaderContent header(const WindowData& w);
PageContent page(const WindowData& w);
ArrangementContent arrangementPicker(const WindowData& w);
FooterContent footer(const WindowData& w);

// The middle sound choice: the short type of the first receiver that carries the sound,
// else "Anderer Mac".
std::string soundPeerWord(const WindowData& w);

// The value at a picker position and back; positions follow ArrangementContent and
// FooterContent. A position outside the picker is nothing.
std::optional<model::Arrangement> arrangementAt(int index);
int arrangementIndex(model::Arrangement arrangement);
std::optional<model::AudioRoute> audioRouteAt(int index);
int audioRouteIndex(model::AudioRoute route);

}  // namespace orv::ui
