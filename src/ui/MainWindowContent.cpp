/*
 * Decides from one WindowData what the main window shows and what its pickers offer, without
 * keeping state. The session lookups steer the rest: a displaying session takes the arrangement
 * picker and the nearby section off the page and adds the keyboard group to the footer, while
 * sending sessions supply the panels and the word for the middle sound choice. The index functions
 * at the end tie picker positions to setting values in both directions.
 */
#include "ui/MainWindowContent.h"

#include <algorithm>

#include "services/Loc.h"

namespace orv::ui {

using services::L;

// The first match wins if there are several. The pointer leads into `sessions`, so it holds only
// while this WindowData lives and that vector is unchanged.
const SessionData* WindowData::displaySession() const {
  for (const auto& s : sessions) {
    if (s.role == SessionRole::display) return &s;
  }
  return nullptr;
}

// Keeps the order of `sessions`, which the panels and soundPeerWord() follow. The pointers are
// bound to this WindowData as in displaySession().
std::vector<const SessionData*> WindowData::sourceSessions() const {
  std::vector<const SessionData*> out;
  for (const auto& s : sessions) {
    if (s.role == SessionRole::source) out.push_back(&s);
  }
  return out;
}

// Relies on a session carrying the id of its peer.
bool WindowData::isConnected(const std::string& peerID) const {
  return std::any_of(sessions.begin(), sessions.end(), [&](const SessionData& s) { return s.id == peerID; });
}

HeaderContent header(const WindowData& w) {
  HeaderContent h;
  h.productName = "Orvelline";
  h.visible = w.settings.visibleAsDisplay;
  h.visibilityLabel = h.visible ? L("Als Display sichtbar") : L("Unsichtbar");
  h.visibilityTooltip = L("Andere Macs können ihren Bildschirm an diesen Mac senden");
  h.settingsTooltip = L("Einstellungen");
  return h;
}

PageContent page(const WindowData& w) {
  PageContent p;
  if (w.availableVersion) {
    UpdateBannerContent banner;
    banner.title = L("Version %@ ist verfügbar", *w.availableVersion);
    if (!w.sessions.empty())
      banner.detail = L("Beim Aktualisieren wird die laufende Verbindung kurz getrennt.");
    banner.button = L("Aktualisieren …");
    p.updateBanner = std::move(banner);
  }
  p.message = w.message;
  if (const SessionData* shown = w.displaySession()) {
    p.displaySessionID = shown->id;
  } else {
    p.arrangementPicker = true;
    for (const SessionData* s : w.sourceSessions()) p.sourceSessionIDs.push_back(s->id);
    p.nearby = true;
  }
  // An empty name means there is no peer to name in the row, so it is left out. The row does not
  // depend on a running session, and the setting only decides the state of its switch.
  if (!w.settings.lastPeerName.empty()) {
    const std::string& name = w.settings.lastPeerName;
    p.autoReconnect = AutoReconnectContent{
        .title = L("Automatisch wieder mit %@ verbinden", name),
        .detail = L("Sobald %@ erreichbar ist, wird der Bildschirm wieder dorthin gesendet.", name),
        .on = w.settings.autoReconnect};
  }
  return p;
}

ArrangementContent arrangementPicker(const WindowData& w) {
  ArrangementContent a;
  a.symbol = "rectangle.on.rectangle";
  a.label = L("Anderen Mac nutzen als");
  a.tooltip =
      L("Spiegeln: beide Bildschirme zeigen dasselbe. Erweitert: zusätzlicher Bildschirm. Hauptbildschirm: "
        "Menüleiste und Dock auf dem anderen Mac. Umschalten geht jederzeit, auch während der Verbindung.");
  // Has to keep the order of kArrangementOrder, where arrangementIndex() looks up the selected
  // position: extended gives 1, the second choice here.
  a.choices = {Choice{L("Spiegeln"), "rectangle.on.rectangle"}, Choice{L("Erweitert"), "rectangle.split.2x1"},
               Choice{L("Hauptbildschirm"), "menubar.rectangle"}};
  a.selected = arrangementIndex(w.settings.arrangement);
  return a;
}

std::string soundPeerWord(const WindowData& w) {
  for (const SessionData* s : w.sourceSessions()) {
    if (s->audio) return s->peerShortType;
  }
  return L("Anderer Mac");
}

FooterContent footer(const WindowData& w) {
  FooterContent f;
  f.soundLabel = L("Ton");
  f.soundTooltip =
      L("Auf dem Mac einstellen, der seinen Bildschirm sendet. „Beide“: der andere Mac läuft minimal "
        "hinterher.");
  // The positions are those of AudioRoute::allCases(), which audioRouteIndex() searches; another
  // order here would mark the wrong text as selected.
  f.soundChoices = {Choice{L("Dieser Mac"), {}}, Choice{soundPeerWord(w), {}}, Choice{L("Beide"), {}}};
  f.soundSelected = audioRouteIndex(w.settings.audioRoute);
  if (const SessionData* shown = w.displaySession()) {
    KeyboardGroupContent k;
    k.sessionID = shown->id;
    k.label = L("Tastatur steuert");
    k.tooltip = L("Umschalten auch mit ⌃⌥⌘↩ auf dem Mac, der das Bild anzeigt");
    k.choices = {Choice{shown->peerShortType, {}}, Choice{L("Diesen Mac"), {}}};
    k.forwarding = shown->forwarding;
    f.keyboard = std::move(k);
  }
  return f;
}

namespace {
// One table for both directions, so a value turned into a position and back stays the same.
constexpr std::array<model::Arrangement, 3> kArrangementOrder{
    model::Arrangement::mirror, model::Arrangement::extended, model::Arrangement::main};
}  // namespace

std::optional<model::Arrangement> arrangementAt(int index) {
  // The sign is checked before the cast, which would turn -1 into a huge index. Position 2 gives
  // main, 3 gives nothing.
  if (index < 0 || index >= static_cast<int>(kArrangementOrder.size())) return std::nullopt;
  return kArrangementOrder[static_cast<std::size_t>(index)];
}

int arrangementIndex(model::Arrangement arrangement) {
  for (std::size_t i = 0; i < kArrangementOrder.size(); ++i) {
    if (kArrangementOrder[i] == arrangement) return static_cast<int>(i);
  }
  // A value missing from the table selects the first choice, mirror.
  return 0;
}

std::optional<model::AudioRoute> audioRouteAt(int index) {
  const auto all = model::AudioRoute::allCases();
  if (index < 0 || index >= static_cast<int>(all.size())) return std::nullopt;
  return all[static_cast<std::size_t>(index)];
}

int audioRouteIndex(model::AudioRoute route) {
  const auto all = model::AudioRoute::allCases();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == route) return static_cast<int>(i);
  }
  // A route missing from allCases() selects the middle choice, the other computer.
  return 1;
}

}  // namespace orv::ui
