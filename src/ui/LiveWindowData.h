#pragma once
// WindowData copied from the live objects the main window observes.
//
// Thread: the main queue (the objects are read there).

#include "app/AppState.h"
#include "app/SessionInfo.h"
#include "app/Updater.h"
#include "link/DiscoveredPeer.h"
#include "model/AppSettings.h"
#include "ui/Content.h"
#include "ui/WindowData.h"

namespace orv::ui {

PeerData peerData(const link::DiscoveredPeer& peer);
SessionData sessionData(const app::SessionInfo& session);
// The two permissions as the system reports them now.
PermissionsData permissionsData();
// What the button of a missing permission does: asks the system for it (for the screen
// recording only with `askForScreenRecording`: only the settings ask for that one), then
// opens the system's page.
void askFor(Permission permission, bool askForScreenRecording);
WindowData windowData(const app::AppState& app, const model::AppSettings& settings,
                      const app::Updater& updater);

}  // namespace orv::ui
