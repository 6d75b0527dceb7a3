#pragma once
// The lines the connection probe prints. Every text that came from the network (the peer's
// name, an error's text, the answer's strings) is printed with its control characters
// escaped (base/Quoted.h), so that a peer cannot drive the operator's terminal.

#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "link/DiscoveredPeer.h"
#include "link/LinkInfo.h"
#include "model/Control.h"

namespace orv::modes {

inline constexpr std::string_view kClosedLine = "Getrennt";
inline constexpr std::string_view kTimedOutLine = "❌ Zeitüberschreitung";

// "Gefunden: Atelier, Wege: ["eth0", "wlan0"], Endpunkte: 2, disp=true"
std::string foundLine(const link::DiscoveredPeer& peer);
// "✅ Verbunden in 0.42 s über Ethernet (10.0.0.1 → 10.0.0.2)": the seconds from picking
// the peer to the finished dial, the link kind and the two addresses.
std::string connectedLine(double seconds, const link::LinkInfo& link);
// "❌ Keine Verbindung: " and the last attempt's error, or nil when there was none.
std::string noConnectionLine(const std::optional<base::Error>& error);
// "Code: 123456"
std::string codeLine(std::string_view code);
// "Antwort: " and the message's text form (model/ControlText.h).
std::string answerLine(const model::Control& message);

}  // namespace orv::modes
