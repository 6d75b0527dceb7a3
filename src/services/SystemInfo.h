#pragma once
// Facts about this machine that other parts and peers need: the installation's id, the
// program's version, the hardware model and its marketing name, the computer's name, the
// primary display and its panel, the hardware decoders, and the device card built from
// them. Any thread; nothing fails (each member has a fallback value). Only appVersion is
// computed once and only installID is stored; everything else asks the system afresh, so
// callers keep the card of deviceInfo().

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/DeviceInfo.h"
#include "platform/DisplaySystem.h"

namespace orv::services::SystemInfo {

inline constexpr std::string_view kInstallIDKey = "installID";
inline constexpr bool isReceiverOnlyBuild = false;

// The stored id (user default "installID"); on first use a new random UUID in upper case
// (36 characters) is stored and returned. Threads and processes asking first at once get
// the same id (the store decides under its file lock).
std::string installID();
// A new random (version 4) UUID in its 36-character upper-case form.
std::string newUUID();
// "0.1.0", or with a build number "0.1.0 (27)".
std::string appVersion();
// The hardware model identifier ("MacBookPro18,1", "XPS 13 9310"); "Mac" when unknown.
std::string hwModel();
// The operating system's name and version ("Debian GNU/Linux 12 (bookworm)"), for the
// launch line; "unbekanntes System" when the system says nothing.
std::string systemVersion();
// The name the user gave the computer, else its host name.
std::string computerName();
// The firmware's marketing name, else the name of a known model, else the kind of machine.
std::string marketingName();
// The display that counts as this machine's panel: the first built-in display in the
// system's order, else the main display.
platform::DisplayId primaryDisplayID();
// The native pixel size of a display: its largest native mode, else its largest mode
// without scaling, else its current size (0 x 0 for an unknown display).
std::pair<std::int64_t, std::int64_t> nativePixels(platform::DisplayId display);
// The codec names ("hevc", "h264") this machine can show: "hevc" only where it decodes
// HEVC in hardware, "h264" always.
std::vector<std::string> hardwareDecoders();
// This machine's card with the given id. A display that reports a physical width below
// 50 mm (0: unknown) is given kFallbackPanelMM.
model::DeviceInfo deviceInfo(std::string_view id);
inline constexpr double kMinPanelWidthMM = 50;
inline constexpr std::pair<double, double> kFallbackPanelMM{597, 336};

// Pure steps, for the tests: the version text from its two parts, and the model table.
std::string versionText(std::string_view shortVersion, std::string_view build);
std::string knownModelName(std::string_view model);  // "" for a model not in the table

}  // namespace orv::services::SystemInfo
