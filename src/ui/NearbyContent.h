#pragma once
// What the nearby section shows: its heading with this computer's badge, which body it
// has (the limit note, the grid of peer cards, the note that nobody else is there, or the
// searching card), and for each peer card its texts, chips and buttons.

#include <optional>
#include <string>
#include <vector>

#include "ui/Content.h"
#include "ui/WindowData.h"

namespace orv::ui {

struct PeerCardContent {
  std::string id;
  std::string name;         // shown as it stands
  std::string modelLine;    // the model name, else the kind's title; also the tooltip
  std::string symbol;       // the kind's symbol, for the device glyph
  bool connecting = false;  // the action column shows only the spinner
  std::vector<ChipContent> chips;
  std::vector<ButtonContent> buttons;  // in column order
  std::optional<std::string> note;     // "nicht freigegeben"
  bool operator==(const PeerCardContent&) const = default;
};

enum class NearbyBody {
  limitNote,   // this computer already sends to the most computers it can
  grid,        // one card per nearby computer
  noPeerNote,  // sends to some, and nobody else is there
  searching,   // nobody there at all
};

// The raw value of a body for the views ("limitNote", "grid", "noPeerNote", "searching").
const char* bodyName(NearbyBody body);

struct NearbyContent {
  std::string title;
  std::optional<std::string> count;  // "1/3", only while sending
  std::string badgeSymbol;
  std::string badgeText;
  NearbyBody body = NearbyBody::searching;
  std::string note;  // the text of limitNote and noPeerNote
  // The peers of the grid: those without a session, in the order of the peer list.
  std::vector<PeerData> peers;
  bool operator==(const NearbyContent&) const = default;
};

struct SearchingContent {
  std::string symbol;
  std::string title;
  std::string detail;
  bool operator==(const SearchingContent&) const = default;
};

NearbyContent nearby(const WindowData& w);
PeerCardContent peerCard(const PeerData& peer, const WindowData& w);
SearchingContent searching();

// The grid's adaptive columns: as many of at least kGridMinColumn as fit beside each
// other kGridSpacing apart in `width`, and at least one.
inline constexpr double kGridMinColumn = 400;
inline constexpr double kGridSpacing = 14;
int gridColumns(double width);

}  // namespace orv::ui
