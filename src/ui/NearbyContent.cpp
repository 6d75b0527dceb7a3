/*
 * Builds the nearby section and the cards in it from one WindowData. nearby() leaves out the
 * connected peers and then settles on a single body; peerCard() fills one card, with chips for the
 * peer's state and buttons for what can be started with it. Both depend on whether this computer
 * is already sending: if so, the texts speak of a further display and the cards no longer offer to
 * show the peer's screen here. gridColumns() fits the cards to the width.
 */
#include "ui/NearbyContent.h"

#include <cmath>

#include "app/AppState.h"
#include "app/Updater.h"
#include "services/Loc.h"

namespace orv::ui {

using services::L;

const char* bodyName(NearbyBody body) {
  switch (body) {
    case NearbyBody::limitNote:
      return "limitNote";
    case NearbyBody::grid:
      return "grid";
    case NearbyBody::noPeerNote:
      return "noPeerNote";
    case NearbyBody::searching:
      return "searching";
  }
  return "searching";
}

NearbyContent nearby(const WindowData& w) {
  NearbyContent n;
  const auto sources = w.sourceSessions();
  const bool hasSources = !sources.empty();
  n.title = hasSources ? L("Weiteren Mac als Bildschirm hinzufügen") : L("Macs in der Nähe");
  if (hasSources)
    n.count = std::to_string(sources.size()) + "/" + std::to_string(app::AppState::kMaxDisplays);
  n.badgeSymbol = std::string(model::symbol(w.me.kind));
  n.badgeText = L("Dieser Mac: %@", w.me.name);
  for (const auto& peer : w.peers) {
    if (!w.isConnected(peer.id)) n.peers.push_back(peer);
  }
  // The order matters: the limit comes before the grid, so no cards appear when none could be
  // added. Without a sending session a false canAddDisplay does not lead here; the grid stays and
  // peerCard() disables the send button instead.
  if (hasSources && !w.canAddDisplay) {
    n.body = NearbyBody::limitNote;
    n.note = L("Es werden bereits %d Macs als Bildschirm genutzt – mehr gehen gleichzeitig nicht.",
               app::AppState::kMaxDisplays);
  } else if (!n.peers.empty()) {
    n.body = NearbyBody::grid;
  } else if (hasSources) {
    n.body = NearbyBody::noPeerNote;
    n.note =
        L("Kein weiterer Mac gefunden. Öffne Orvelline auf einem weiteren Mac, um ihn als zusätzlichen "
          "Bildschirm zu nutzen.");
  } else {
    n.body = NearbyBody::searching;
  }
  // Only the grid shows the peers.
  if (n.body != NearbyBody::grid) n.peers.clear();
  return n;
}

namespace {

std::vector<ChipContent> chips(const PeerData& peer) {
  std::vector<ChipContent> out;
  out.push_back({std::string(link::symbol(peer.bestLink)),
                 link::title(peer.bestLink),
                 peer.bestLink == link::LinkKind::thunderbolt ? Tint::accent : Tint::secondary,
                 {}});
  // A width of 0 gives no size chip, rather than one that reads "0×0".
  if (peer.panelWidth >= 1) {
    out.push_back({"aspectratio",
                   std::to_string(peer.panelWidth) + "×" + std::to_string(peer.panelHeight),
                   Tint::secondary,
                   {}});
  }
  if (app::Updater::isOlder(peer.version)) {
    out.push_back(
        {"arrow.down.circle", L("ältere Version"), Tint::orange,
         L("Dort läuft noch Version %@. Aktualisiere Orvelline auf diesem Mac, damit beide dieselbe "
           "Version haben.",
           app::Updater::shortForm(peer.version))});
  }
  if (!peer.encrypted) out.push_back({"lock.open", L("unverschlüsselt"), Tint::orange, {}});
  // Busy goes before sending: a peer that is both gets only the first chip.
  if (peer.busy) {
    out.push_back({"lock.fill", L("belegt"), Tint::orange, {}});
  } else if (peer.sending) {
    out.push_back({"dot.radiowaves.right", L("sendet"), Tint::orange, {}});
  }
  return out;
}

}  // namespace

PeerCardContent peerCard(const PeerData& peer, const WindowData& w) {
  PeerCardContent c;
  c.id = peer.id;
  c.name = peer.name;
  const std::string kindTitle(model::title(peer.kind));
  c.modelLine = peer.modelName.empty() ? kindTitle : peer.modelName;
  c.symbol = std::string(model::symbol(peer.kind));
  c.connecting = w.connectingPeerID == peer.id;
  c.chips = chips(peer);
  // While connecting, the card keeps its chips but has no buttons, so nothing more can be started
  // from it.
  if (c.connecting) return c;

  const bool hasSources = !w.sourceSessions().empty();
  // Showing the peer here comes first when its panel is narrower than this one: 1440 against 2560
  // does, equal widths do not. A peer width of 0 counts as narrower too.
  const bool pullFirst = !hasSources && peer.remoteStart && peer.panelWidth < w.me.panelWidth;
  // The button stays visible but disabled while the peer is busy or nothing can be shown here.
  auto pull = [&](bool prominent) {
    return ButtonContent{PeerAction::showHere, L("%@ hier zeigen", kindTitle), prominent,
                         !peer.busy && w.canShowHere,
                         L("%@ sendet seinen Bildschirm an diesen Mac", peer.name)};
  };
  if (pullFirst) c.buttons.push_back(pull(true));
  if (peer.displayAvailable) {
    c.buttons.push_back(ButtonContent{
        PeerAction::sendScreen,
        hasSources ? L("Als weiteren Bildschirm nutzen") : L("Diesen Mac dort zeigen"),
        !pullFirst,
        peer.canReceive() && w.canAddDisplay,
        hasSources ? L("%@ als zusätzlichen Bildschirm dieses Mac nutzen", peer.name)
                   : L("Den Bildschirm dieses Mac auf %@ anzeigen", peer.name),
    });
  }
  // The opposite test of pullFirst keeps the button from being added twice. Here it is prominent
  // only if no send button stands before it.
  if (!hasSources && peer.remoteStart && !pullFirst) c.buttons.push_back(pull(!peer.displayAvailable));
  if (!peer.displayAvailable && !peer.remoteStart) c.note = L("nicht freigegeben");
  return c;
}

SearchingContent searching() {
  return {
      "magnifyingglass", L("Suche nach anderen Macs …"),
      L("Öffne Orvelline auch auf dem anderen Mac. Am schnellsten ist ein Thunderbolt-Kabel zwischen beiden "
        "Macs, WLAN geht auch.")};
}

// n columns need n minimum widths but only n - 1 gaps, so one gap is added to the width before
// dividing. With a minimum of 200 and a gap of 10, a width of 410 would give 420 / 210 = 2, and
// 409 only 1.
int gridColumns(double width) {
  const double fit = std::floor((width + kGridSpacing) / (kGridMinColumn + kGridSpacing));
  // Too narrow a width still gives one column. NaN fails the comparison and infinity the second
  // test, so neither reaches the cast to int, which is undefined for them.
  return fit >= 1 && std::isfinite(fit) ? static_cast<int>(fit) : 1;
}

}  // namespace orv::ui
