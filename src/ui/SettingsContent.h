#pragma once
// What the settings sheet shows: its header, nine sections of rows, the update row, the
// list of paired computers and the list of permissions, decided from one SettingsViewData;
// and what a row's control writes to the settings. Texts are translated at the call.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/TrustedPeer.h"
#include "model/AppLanguage.h"
#include "model/AppSettings.h"
#include "model/SettingsTypes.h"
#include "ui/Content.h"
#include "ui/WindowData.h"

namespace orv::ui {

// A copy of everything the sheet reads.
struct SettingsViewData {
  model::AppLanguage language = model::AppLanguage::system;
  model::Arrangement arrangement = model::Arrangement::mirror;
  model::ResolutionOption resolution = model::ResolutionOption::auto_;
  bool lowLatency = true;
  model::ColorMode colorMode = model::ColorMode::standard;
  bool allowRemoteStart = false;
  bool visibleAsDisplay = true;
  bool resumeAfterSleep = true;
  bool loginItem = false;  // as the system said when last asked
  bool showMenuBarIcon = true;
  bool edgeSwitch = false;
  model::EdgeSide edgeSide = model::EdgeSide::left;
  bool syncDisplaySleep = false;
  bool useRemoteCamera = false;
  bool lendCamera = false;
  // The updater.
  bool updatesConfigured = false;
  std::string shortVersion;
  std::optional<std::string> availableVersion;
  std::optional<std::chrono::system_clock::time_point> lastCheck;
  bool autoCheck = false;
  bool autoInstall = false;
  // The translator's language, whose rules format the date ("de").
  std::string languageCode = "de";
  bool operator==(const SettingsViewData&) const = default;
};

enum class SettingsRowKind {
  menu,         // a drop-down picker
  radio,        // a group of radio buttons
  toggle,       // a switch
  segmented,    // a segmented picker
  note,         // a small secondary text
  pairedMacs,   // the list of paired computers (PairedMacsContent)
  permissions,  // the list of permissions (PermissionsListContent)
  update,       // the version, the update status and its button (UpdateRowContent)
};

// The raw value of a row kind for the views ("menu", "radio", ...).
const char* rowKindName(SettingsRowKind kind);

struct SettingsChoice {
  std::string text;
  bool enabled = true;
  bool operator==(const SettingsChoice&) const = default;
};

struct SettingsRow {
  SettingsRowKind kind = SettingsRowKind::note;
  // What the control writes (chooseSetting, toggleSetting, and "loginItem", "autoCheck",
  // "autoInstall" for the adapter); empty for notes and the lists.
  std::string key{};
  std::string label{};  // the control's label, or the note's text
  std::vector<SettingsChoice> choices{};
  int selected = 0;
  bool on = false;
  bool enabled = true;
  bool operator==(const SettingsRow&) const = default;
};

struct SettingsSection {
  std::string title;
  std::string symbol;
  std::optional<std::string> caption;  // shown as "· caption"
  std::vector<SettingsRow> rows;
  bool operator==(const SettingsSection&) const = default;
};

struct UpdateRowContent {
  std::string version;  // "Orvelline 1.4"
  std::string status;
  Tint statusTint = Tint::secondary;
  std::string button;
  bool buttonEnabled = false;
  bool operator==(const UpdateRowContent&) const = default;
};

struct SettingsContent {
  std::string title;
  std::string done;
  std::vector<SettingsSection> sections;
  UpdateRowContent update;
  bool operator==(const SettingsContent&) const = default;
};

SettingsContent settingsSheet(const SettingsViewData& d);
std::string updateStatus(const SettingsViewData& d);

// Writes the choice at `index` of the row with `key` ("language", "arrangement",
// "resolution", "colorMode", "edgeSide"); false, and nothing written, for an unknown key,
// a position outside the row or a choice that is disabled.
bool chooseSetting(model::AppSettings& s, std::string_view key, int index);
// Turns the switch with `key`; turning low latency off moves the colour mode from "full"
// to "smooth". False, and nothing written, for an unknown key or a switch that is disabled.
bool toggleSetting(model::AppSettings& s, std::string_view key, bool on);

struct PairedMacRow {
  std::string id;
  std::string symbol;
  std::string name;  // shown as it stands
  std::string button;
  bool operator==(const PairedMacRow&) const = default;
};

struct PairedMacsContent {
  std::optional<std::string> empty;  // only without any paired computer
  std::vector<PairedMacRow> rows;    // in the store's order
  bool operator==(const PairedMacsContent&) const = default;
};

// What asks before a pairing is removed.
struct ForgetConfirmation {
  std::string title;
  std::string detail;
  std::string confirm;
  std::string cancel;
  bool operator==(const ForgetConfirmation&) const = default;
};

PairedMacsContent pairedMacs(const std::vector<link::TrustedPeer>& peers);
ForgetConfirmation forgetConfirmation(const std::string& name);

struct PermissionsListRow {
  std::string title;
  std::string detail;
  std::optional<std::string> note;  // what the permission rests on here
  bool granted = false;
  std::string symbol;
  Tint tint = Tint::secondary;
  std::optional<std::string> button;                 // only while missing
  Permission request = Permission::screenRecording;  // its button asks, then opens the page
  bool operator==(const PermissionsListRow&) const = default;
};

std::vector<PermissionsListRow> permissionsList(const PermissionsData& p);

// How often the permissions list reads the permissions again while it is shown.
inline constexpr double kPermissionsRereadSeconds = 2.0;

}  // namespace orv::ui
