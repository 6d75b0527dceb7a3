#pragma once
// Builders of main-window situations for the view tests.

#include <string>

#include "app/AppState.h"
#include "ui/WindowData.h"

namespace orv::ui::test {

// A nearby computer that takes this one's screen, on Wi-Fi, 2560x1440, with this program's
// version.
inline PeerData peer(std::string id, std::string name) {
  PeerData p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.modelName = "iMac (24-inch, M1, 2021)";
  p.kind = model::DeviceKind::imac;
  p.panelWidth = 2560;
  p.panelHeight = 1440;
  p.displayAvailable = true;
  p.bestLink = link::LinkKind::wifi;
  return p;
}

inline SessionData source(std::string id, std::string shortType, bool audio) {
  return SessionData{std::move(id), SessionRole::source, "Peer " + shortType, std::move(shortType), audio,
                     true};
}

inline SessionData display(std::string id, std::string shortType, bool forwarding) {
  return SessionData{std::move(id), SessionRole::display, "Peer " + shortType, std::move(shortType), false,
                     forwarding};
}

// This computer: a laptop 3024 pixels wide, nothing running, nothing found.
inline WindowData window() {
  WindowData w;
  w.me = MeData{"MacBook Pro", "MacBook Pro (14-inch, 2021)", 3024, model::DeviceKind::macbook};
  return w;
}

// The application state's own rules for its two answers, for situations built by hand.
inline WindowData withSessions(WindowData w, std::vector<SessionData> sessions) {
  w.sessions = std::move(sessions);
  w.canShowHere = w.sessions.empty();
  w.canAddDisplay = w.displaySession() == nullptr &&
                    static_cast<int>(w.sourceSessions().size()) < app::AppState::kMaxDisplays;
  return w;
}

}  // namespace orv::ui::test
