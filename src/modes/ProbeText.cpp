/*
 * Builds the probe's output as plain strings; it prints nothing and keeps no state. Free text
 * passes through escapeControls, quotedList or describe on its way into a line, while counts,
 * flags and the link kind are formatted directly.
 */
#include "modes/ProbeText.h"

#include <vector>

#include "base/Numbers.h"
#include "base/Quoted.h"
#include "model/ControlText.h"

namespace orv::modes {

std::string foundLine(const link::DiscoveredPeer& peer) {
  std::vector<std::string> names;
  names.reserve(peer.interfaces.size());
  for (const auto& i : peer.interfaces) names.push_back(i.name);
  return "Gefunden: " + base::escapeControls(peer.name) + ", Wege: " + base::quotedList(names) +
         ", Endpunkte: " + std::to_string(peer.endpoints.size()) +
         ", disp=" + (peer.displayAvailable ? "true" : "false");
}

// Seconds are rounded to two decimals, so 0.4237 appears as "0.42".
std::string connectedLine(double seconds, const link::LinkInfo& link) {
  return "✅ Verbunden in " + base::formatFixed(seconds, 2) + " s über " + std::string(link.kind.rawValue()) +
         " (" + base::escapeControls(link.localAddress) + " → " + base::escapeControls(link.remoteAddress) +
         ")";
}

// An absent error prints as the word nil, which keeps the line's shape.
std::string noConnectionLine(const std::optional<base::Error>& error) {
  return "❌ Keine Verbindung: " + (error ? base::escapeControls(error->text) : std::string("nil"));
}

std::string codeLine(std::string_view code) { return "Code: " + base::escapeControls(code); }

std::string answerLine(const model::Control& message) { return "Antwort: " + model::describe(message); }

}  // namespace orv::modes
