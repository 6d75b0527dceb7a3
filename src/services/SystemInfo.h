#pragma once
// Facts about this machine that other parts and peers need: the installation's id, the
// program's version, the hardware model and its marketing name, the computer's name, the
// primary display and its panel, the hardware decoders, and the device card built from
// them. Any thread; nothing fails (each member has a fallback value). Only appVersion is
// computed once and only installID is stored; everything else asks the system afresh, so
// callers keep the card of deviceInfo().

#include <string>
#include <string_view>
#include <vector>

namespace orv::services::SystemInfo {

inline constexpr std::string_view kInstallIDKey = "installID";
inline constexpr bool isReceiverOnlyBuild = false;

// The stored id (user default "installID"); on first use a new random UUID in upper case
// (36 characters) is stored and returned. Two threads asking at once get the same id.
std::string installID();
// "0.1.0", or with a build number "0.1.0 (27)".
std::string appVersion();
// The hardware model identifier ("MacBookPro18,1", "XPS 13 9310"); "Mac" when unknown.
std::string hwModel();
// The name the user gave the computer, else its host name.
std::string computerName();
// The firmware's marketing name, else the name of a known model, else the kind of machine.
std::string marketingName();
// The codec names ("hevc", "h264") this machine can show: "hevc" only where it decodes
// HEVC in hardware, "h264" always.
std::vector<std::string> hardwareDecoders();

// Pure steps, for the tests: the version text from its two parts, and the model table.
std::string versionText(std::string_view shortVersion, std::string_view build);
std::string knownModelName(std::string_view model);  // "" for a model not in the table

}  // namespace orv::services::SystemInfo
