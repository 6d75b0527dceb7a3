#pragma once
// The small pieces that several views show: tints, chips and buttons, as the view
// functions decide them. Texts are translated and final; symbols are the names the views
// look up in the icon font (Symbols.h).

#include <optional>
#include <string>

namespace orv::ui {

// The colour roles of the theme: the platform's text colours and orange, the theme's own.
enum class Tint { primary, secondary, tertiary, accent, live, orange };

struct ChipContent {
  std::string symbol;
  std::string text;
  Tint tint = Tint::secondary;
  std::string tooltip;  // empty: none
  bool operator==(const ChipContent&) const = default;
};

// The two permissions the program needs from the system.
enum class Permission { screenRecording, accessibility };

// What a card's button does when clicked, with the card's peer.
enum class PeerAction {
  showHere,    // show that computer's screen here
  sendScreen,  // send this computer's screen there
};

struct ButtonContent {
  PeerAction action = PeerAction::sendScreen;
  std::string text;
  bool prominent = true;
  bool enabled = true;
  std::string tooltip;
  bool operator==(const ButtonContent&) const = default;
};

// The raw value of a tint for the views ("secondary", "accent", ...).
const char* tintName(Tint tint);
// The raw value of an action ("showHere", "sendScreen").
const char* actionName(PeerAction action);

}  // namespace orv::ui
