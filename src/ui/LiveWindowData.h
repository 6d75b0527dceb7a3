#pragma once
// WindowData copied from the live objects the main window observes.
//
// Thread: the main queue (the objects are read there).

#include "app/AppState.h"
#include "app/SessionInfo.h"
#include "app/Updater.h"
#include "link/DiscoveredPeer.h"
#include "model/AppSettings.h"
#include "ui/WindowData.h"

namespace orv::ui {

PeerData peerData(const link::DiscoveredPeer& peer);
SessionData sessionData(const app::SessionInfo& session);
// The two permissions as the system reports them now.
PermissionsData permissionsData();
WindowData windowData(const app::AppState& app, const model::AppSettings& settings,
                      const app::Updater& updater);

}  // namespace orv::ui
