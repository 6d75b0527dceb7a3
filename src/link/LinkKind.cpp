/*
 * Maps a link kind to its symbol name, whether it is wired, and its title, looked up by raw value.
 */
#include "link/LinkKind.h"

#include "services/Loc.h"

namespace orv::link {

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
  // Reached when the value matches none of the four cases; it then gets the same symbol as other.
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

std::string title(LinkKind kind) { return services::L(kind.rawValue()); }  // keys marked as translated key

}  // namespace orv::link
