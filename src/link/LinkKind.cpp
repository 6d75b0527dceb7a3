#include "link/LinkKind.h"

#include "services/Loc.h"

namespace orv::link {

std::string_view rawValue(LinkKind kind) {
  switch (kind) {
    case LinkKind::thunderbolt:
      return "Thunderbolt";
    case LinkKind::ethernet:
      return "Ethernet";
    case LinkKind::wifi:
      return "WLAN";
    case LinkKind::other:
      return "Netzwerk";
  }
  return "Netzwerk";
}

std::optional<LinkKind> linkKindFromRaw(std::string_view raw) {
  for (LinkKind kind : {LinkKind::thunderbolt, LinkKind::ethernet, LinkKind::wifi, LinkKind::other}) {
    if (rawValue(kind) == raw) return kind;
  }
  return std::nullopt;
}

std::string_view symbol(LinkKind kind) {
  switch (kind) {
    case LinkKind::thunderbolt:
      return "bolt.horizontal.fill";
    case LinkKind::ethernet:
      return "cable.connector.horizontal";
    case LinkKind::wifi:
      return "wifi";
    case LinkKind::other:
      return "network";
  }
  return "network";
}

bool isWired(LinkKind kind) {
  switch (kind) {
    case LinkKind::thunderbolt:
    case LinkKind::ethernet:
      return true;
    case LinkKind::wifi:
    case LinkKind::other:
      return false;
  }
  return false;
}

std::string title(LinkKind kind) { return services::L(rawValue(kind)); }

}  // namespace orv::link
