#pragma once
// The kind of link two machines talk over. The raw value is the German source text: log
// lines print it untranslated, the views show title().

#include <optional>
#include <string>
#include <string_view>

namespace orv::link {

enum class LinkKind { thunderbolt, ethernet, wifi, other };

// "Thunderbolt", "Ethernet", "WLAN", "Netzwerk".
std::string_view rawValue(LinkKind kind);
// Exactly the four raw values; anything else is nothing.
std::optional<LinkKind> linkKindFromRaw(std::string_view raw);
// The symbol shown beside the title: "bolt.horizontal.fill", "cable.connector.horizontal",
// "wifi", "network".
std::string_view symbol(LinkKind kind);
// Thunderbolt and Ethernet are wired.
bool isWired(LinkKind kind);
// The raw value in the chosen language, for the views.
std::string title(LinkKind kind);

}  // namespace orv::link
