#pragma once
// The kind of link two machines talk over. The raw value is the German source text: log
// lines print it untranslated, the views show title().

#include <string>
#include <string_view>

#include "base/RawEnum.h"

namespace orv::link {

enum class LinkKindCase { thunderbolt, ethernet, wifi, other };

// Raw values "Thunderbolt", "Ethernet", "WLAN", "Netzwerk" (fromRawValue knows exactly these).
struct LinkKind : base::RawEnum<LinkKind, LinkKindCase, 4> {
  using RawEnum::RawEnum;
  using enum LinkKindCase;
  // translated key
  static constexpr Cases kCases{
      {{thunderbolt, "Thunderbolt"}, {ethernet, "Ethernet"}, {wifi, "WLAN"}, {other, "Netzwerk"}}};
};

// The symbol shown beside the title: "bolt.horizontal.fill", "cable.connector.horizontal",
// "wifi", "network".
std::string_view symbol(LinkKind kind);
// Thunderbolt and Ethernet are wired.
bool isWired(LinkKind kind);
// The raw value in the chosen language, for the views.
std::string title(LinkKind kind);

}  // namespace orv::link
